#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "jobs/CodePages.h"
#include "jobs/JobHooks.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"

#include "protocol/ProgrammerLink.h"

namespace drelvan {

struct HexProgram;  // jobs/IntelHexReader.h

// How a writing job puts each byte into the chip.
struct FlashOptions {
  // The chip was erased just before: an erased cell holds FF, so an FF is not sent at all.
  bool skipErased = false;
  // End each write when DATA polling says it is over, instead of after the fixed 5 ms. Needs the
  // chip's MISO on the link. A page (WritePagesOf) is waited out whatever this says.
  bool poll = false;
};

// Writes the bytes of one job, in code memory or EEPROM, as the options say, and counts those
// that went out.
class ByteWriter {
 public:
  // furtherWaitMs: the job's own wait after each byte that took the fixed wait (FurtherWait).
  // Throws DrelvanError when the options poll on a link that cannot read the chip (RequireMiso).
  ByteWriter(ProgrammerLink& link, Memory memory, const FlashOptions& options, double furtherWaitMs = 0);

  // Where the chip and the link have page mode (MovesPages), the job's Write calls put the file
  // a page an instruction: the first byte of a page the file touches writes that page whole, from
  // the file (FF where it gives nothing), with the page's wait; the page's other bytes are in the
  // chip with it. On an erased chip a page of only FF is not sent. The job lists and counts its
  // bytes as it always has. Elsewhere these do nothing. Before the first Write.
  void WritePagesOf(const HexProgram& program);
  void WritePagesOf(const std::vector<std::uint8_t>& image);

  // Sends the write instruction and waits it out: 5 ms, or polling until the chip has written
  // the byte. False when the byte was not sent (an FF on an erased chip). Throws DrelvanError
  // naming the address when a polled write has not ended after 5 ms, once it has ended or 20 ms
  // more have passed: "... had not ended after 5 ms; it ended after 6.1 ms (...)" or "...; still
  // running after 25 ms (...)". When the port fails while polling, the poll ends and the job's
  // connection check reports it.
  bool Write(std::uint16_t address, std::uint8_t data);
  // The job's own further wait after the byte just written (flash-bin's 5 ms): only a byte written
  // with the fixed wait takes it. A link that weighs a poll's cost against the fixed waits counts
  // it among them (WriteWait::furtherWaitMs).
  void FurtherWait();
  // After the job's last byte: a link that streamed its polled writes waits for their answers and
  // writes again what did not take (ProgrammerLink::SettleWrites); a byte that still failed ends
  // the job as a slow write does, naming that byte. What the link's stream did.
  StreamedWrites Finish();
  // Where a job may stop: when it is asked to, the streamed writes are settled first, so that
  // the bytes the job says it wrote are in the chip.
  void SettleIfStopping();

  std::size_t Sent() const { return sent_; }
  // The Write calls made, and of those the first ones that, through the byte's write wait or
  // poll, have reached the chip (ProgrammerLink::Delivered). On a link that sends in batches (the
  // FT232R) that is known once the transfer that carries them has come back, some bytes later;
  // elsewhere at once. A write and its wait go out in one transfer, so a confirmed byte is one the
  // chip received and had its write cycle for, and an unconfirmed one never reached it once the
  // link is lost.
  std::size_t Written() const { return ends_.size(); }
  std::size_t Confirmed() const;

 private:
  bool Put(std::uint16_t address, std::uint8_t data);
  bool PutPage(std::uint16_t address, std::uint8_t data);
  void UsePages(const AddressedBytes& file);
  // Throws the error of an outcome that failed: about the byte it names, or this one.
  void ThrowIfFailed(const WriteOutcome& outcome, std::uint16_t address, std::uint8_t data) const;

  ProgrammerLink& link_;
  Memory memory_;
  FlashOptions options_;
  double furtherWaitMs_;
  bool lastWaited_ = false;  // the last byte went out with the fixed wait
  std::size_t sent_ = 0;
  std::optional<CodePages> pages_;  // page mode
  std::vector<bool> pageWritten_;   // of pages_, those already written (or left out, being only FF)
  std::vector<std::int64_t> ends_;  // where the link's output stood at the end of each Write
  mutable std::size_t confirmed_ = 0;
};

// The listing of a job that writes with a ByteWriter, shown as the bytes it lists go out. The job
// builds its listing in Log() and reports its progress to Observer() as always; the entries reach
// the job's own log and observer once the bytes written before them are confirmed
// (ByteWriter::Confirmed): at once on a serial port, a transfer later on the FT232R, where a
// byte written is not yet a byte that reached the chip. So a lost link leaves the listing with
// exactly the bytes the chip received, the lag costs no transfer of its own, and the job reads
// its listing back as it wrote it. Made before the job's first line of listing; its end (the
// job's end, an error or an interrupt) sends what the link still holds and shows what went
// out, and drops the rest.
class ConfirmedListing {
 public:
  ConfirmedListing(const ByteWriter& writer, ProgrammerLink& link, ProgressLog& log, JobObserver* observer);
  ~ConfirmedListing();
  ConfirmedListing(const ConfirmedListing&) = delete;
  ConfirmedListing& operator=(const ConfirmedListing&) = delete;

  ProgressLog& Log() { return log_; }
  JobObserver* Observer() { return observer_.target ? &observer_ : nullptr; }
  // For a job that lists each byte before it writes it: what it lists from here until its next
  // Write is that byte's entry, shown once that byte is confirmed.
  void EntryOfNextByte() { entryOfNext_ = writer_.Written(); }

 private:
  // One operation on the job's log or observer, and the Write calls that must be confirmed first.
  struct Held {
    enum class Kind { SetRow, AppendRow, Reset, ByteListed } kind;
    std::size_t after;
    std::size_t row = 0;  // SetRow; ByteListed: done
    std::size_t total = 0;
    std::string text;
  };
  // The job's log as it wrote it, in front of the log it is shown in.
  class Storage : public LogStorage {
   public:
    Storage(ConfirmedListing& owner, LogStorage& shown) : owner_(owner), shown_(shown), written_(shown.AllRows()) {}
    std::size_t RowCount() const override { return written_.RowCount(); }
    std::string RowText(std::size_t row) const override { return written_.RowText(row); }
    void SetRow(std::size_t row, const std::string& text) override;
    void AppendRow(const std::string& text) override;
    void Reset() override;
    LogStorage& Shown() { return shown_; }

   private:
    ConfirmedListing& owner_;
    LogStorage& shown_;
    TextLines written_;
  };
  struct Forward : JobObserver {
    ConfirmedListing* owner = nullptr;
    JobObserver* target = nullptr;
    void ByteListed(std::size_t done, std::size_t total) override;
  };

  std::size_t After() const;
  void Hold(Held held);
  void ShowConfirmed();
  void Show(const Held& held);

  const ByteWriter& writer_;
  ProgrammerLink& link_;
  Storage storage_;
  ProgressLog log_{storage_};
  Forward observer_;
  std::deque<Held> held_;
  std::optional<std::size_t> entryOfNext_;  // Written() when EntryOfNextByte was called
};

}  // namespace drelvan
