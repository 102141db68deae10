#include "jobs/ByteWriter.h"

#include <string>

#include "base/DrelvanError.h"
#include "jobs/AddressedBytes.h"
#include "jobs/HexText.h"
#include "jobs/LinkSession.h"
#include "protocol/SlowWriteText.h"

namespace drelvan {

ByteWriter::ByteWriter(ProgrammerLink& link, Memory memory, const FlashOptions& options, double furtherWaitMs)
    : link_(link), memory_(memory), options_(options), furtherWaitMs_(furtherWaitMs) {
  if (options_.poll) RequireMiso(link_);
}

void ByteWriter::WritePagesOf(const HexProgram& program) {
  if (MovesPages(link_, memory_)) UsePages(ProgramBytes(program));
}

void ByteWriter::WritePagesOf(const std::vector<std::uint8_t>& image) {
  if (MovesPages(link_, memory_)) UsePages(FromAddressZero(image));
}

void ByteWriter::UsePages(const AddressedBytes& file) {
  pages_.emplace(file, link_.Chip().pageSize);
  pageWritten_.assign(pages_->Pages().size(), false);
}

bool ByteWriter::Write(std::uint16_t address, std::uint8_t data) {
  const bool put = Put(address, data);
  // A skipped FF gets an entry too, so the count stays one per Write call that returned.
  ends_.push_back(link_.Position());
  return put;
}

std::size_t ByteWriter::Confirmed() const {
  // Resumes where the last call stopped, which relies on positions that never fall. Ends at 10, 20
  // and 30 with 25 delivered give 2.
  const std::int64_t delivered = link_.Delivered();
  while (confirmed_ < ends_.size() && ends_[confirmed_] <= delivered) ++confirmed_;
  return confirmed_;
}

bool ByteWriter::Put(std::uint16_t address, std::uint8_t data) {
  lastWaited_ = false;
  if (pages_) return PutPage(address, data);
  if (options_.skipErased && data == 0xFF) return false;
  ++sent_;
  const WriteOutcome outcome =
      link_.Write(memory_, address, data, WriteWait{.poll = options_.poll, .furtherWaitMs = furtherWaitMs_});
  lastWaited_ = outcome.end == WriteOutcome::End::Waited;
  ThrowIfFailed(outcome, address, data);
  return true;
}

bool ByteWriter::PutPage(std::uint16_t address, std::uint8_t data) {
  const std::optional<std::size_t> index = pages_->IndexOf(address);
  if (!index || pages_->Pages()[*index].bytes[address % pages_->PageSize()] != data) {
    throw DrelvanError("the byte at " + AddressToHex(address) + " is not the file's the pages were made from");
  }
  const CodePages::Page& page = pages_->Pages()[*index];
  const bool pageSent = !(options_.skipErased && page.onlyFF);
  // Each of the file's bytes counted as a byte at a time counts it, a byte given twice twice:
  // the summary's "sent N of M" reads the same in both modes.
  if (pageSent && !(options_.skipErased && data == 0xFF)) ++sent_;
  if (pageWritten_[*index]) return pageSent;
  pageWritten_[*index] = true;
  if (!pageSent) return false;
  // The page's wait is the chip's page write cycle: a job's further wait after a byte (flash
  // bin's) is for bytes, not pages.
  const WriteOutcome outcome = link_.WritePage(page.start, page.bytes, WriteWait{.poll = options_.poll});
  const auto last = static_cast<std::uint16_t>(page.start + page.bytes.size() - 1);
  ThrowIfFailed(outcome, last, page.bytes.back());
  return true;
}

void ByteWriter::ThrowIfFailed(const WriteOutcome& outcome, std::uint16_t address, std::uint8_t data) const {
  using End = WriteOutcome::End;
  if (outcome.end != End::Late && outcome.end != End::StillBusy && outcome.end != End::NotTaken) return;
  const WriteOutcome::Byte byte = outcome.about.value_or(WriteOutcome::Byte{address, data});
  throw DrelvanError(SlowWriteText(link_.Chip(), memory_, byte.address, byte.data, outcome));
}

void ByteWriter::SettleIfStopping() {
  // A failure found here throws, so the caller gets that error before it can report the interrupt.
  if (link_.Interrupt().Requested()) Finish();
}

StreamedWrites ByteWriter::Finish() {
  if (!options_.poll) return {};
  // A failure of the link itself is the job's connection check's to report.
  const WriteOutcome outcome = link_.SettleWrites();
  // No byte is current here; the zeros serve only if the outcome names none.
  ThrowIfFailed(outcome, 0, 0);
  return link_.Streamed();
}

ConfirmedListing::ConfirmedListing(const ByteWriter& writer, ProgrammerLink& link, ProgressLog& log, JobObserver* observer)
    : writer_(writer), link_(link), storage_(*this, log.Storage()) {
  observer_.owner = this;
  observer_.target = observer;
}

ConfirmedListing::~ConfirmedListing() {
  // An interrupt stops the job with bytes still held by the link; they go out before the
  // release, as the job says they were written. After a lost link nothing more is confirmed.
  if (!held_.empty()) link_.Deliver();
  ShowConfirmed();
}

std::size_t ConfirmedListing::After() const {
  const std::size_t written = writer_.Written();
  // After 3 writes an entry needs 3. With EntryOfNextByte called at 3 it needs 4, until the fourth
  // Write moves the count past the mark.
  return entryOfNext_ == written ? written + 1 : written;
}

void ConfirmedListing::Hold(Held held) {
  ShowConfirmed();
  // Shown directly only when nothing is queued; otherwise it would overtake older entries, such as
  // the append of the row it sets.
  if (held_.empty() && held.after <= writer_.Confirmed()) {
    Show(held);
  } else {
    held_.push_back(std::move(held));
  }
}

void ConfirmedListing::ShowConfirmed() {
  if (held_.empty()) return;
  const std::size_t confirmed = writer_.Confirmed();
  // Stops at the first unconfirmed entry, even if a later one needs fewer writes.
  while (!held_.empty() && held_.front().after <= confirmed) {
    Show(held_.front());
    held_.pop_front();
  }
}

void ConfirmedListing::Show(const Held& held) {
  // The job's own log: writing to storage_ itself would queue the entry again.
  LogStorage& shown = storage_.Shown();
  switch (held.kind) {
    case Held::Kind::SetRow: shown.SetRow(held.row, held.text); break;
    case Held::Kind::AppendRow: shown.AppendRow(held.text); break;
    case Held::Kind::Reset: shown.Reset(); break;
    // The target is set here: without one, Observer() gives the job null and nothing of this kind
    // is queued.
    case Held::Kind::ByteListed: observer_.target->ByteListed(held.row, held.total); break;
  }
}

void ConfirmedListing::Storage::SetRow(std::size_t row, const std::string& text) {
  // The job's copy changes at once, so a job that extends a row by reading it back finds its
  // latest text.
  written_.SetRow(row, text);
  owner_.Hold({Held::Kind::SetRow, owner_.After(), row, 0, text});
}

void ConfirmedListing::Storage::AppendRow(const std::string& text) {
  written_.AppendRow(text);
  owner_.Hold({Held::Kind::AppendRow, owner_.After(), 0, 0, text});
}

void ConfirmedListing::Storage::Reset() {
  written_.Reset();
  owner_.Hold({Held::Kind::Reset, owner_.After(), 0, 0, {}});
}

void ConfirmedListing::Forward::ByteListed(std::size_t done, std::size_t total) {
  // The count says which byte: a job that lists before it writes reports after.
  owner->Hold({Held::Kind::ByteListed, done, done, total, {}});
}

void ByteWriter::FurtherWait() {
  if (lastWaited_) link_.Wait(furtherWaitMs_);
}

}  // namespace drelvan
