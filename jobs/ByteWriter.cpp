#include "jobs/ByteWriter.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/DrelvanError.h"
#include "jobs/HexText.h"

namespace drelvan {

namespace {

std::string Ms(const char* format, double ms) {
  char text[32];
  std::snprintf(text, sizeof text, format, ms);
  return text;
}

}  // namespace

std::string ByteWriter::SlowWriteText(std::uint16_t address, std::uint8_t data, const PollOutcome& outcome) const {
  const std::string where = (memory_ == Memory::Data ? "EEPROM " : "") + AddressToHex(address);
  const std::string start = "DATA polling: the write of " + ByteToHex(data) + " to " + where + " had not ended after " +
                            Ms("%g", PollLimitMs) + " ms; ";
  if (outcome.result == PollResult::Late) {
    // The answer that read done was decided when the write had ended: rounded up, it stays an
    // upper bound of the write cycle.
    return start + "it ended after " + Ms("%.1f", std::ceil(outcome.ms * 10 - 1e-6) / 10) +
           " ms (a chip slower than that)";
  }
  return start + "still running after " + Ms("%g", PollLimitMs + PollGraceMs) +
         " ms (a byte that does not take, or a chip far slower than that)";
}

bool ByteWriter::Write(std::uint16_t address, std::uint8_t data) {
  // The write and its wait or poll go out in one transfer, whatever way out this takes.
  struct Whole {
    SerialLines& lines;
    explicit Whole(SerialLines& l) : lines(l) { lines.KeepStreamWhole(true); }
    ~Whole() { lines.KeepStreamWhole(false); }
  };
  bool put = false;
  {
    const Whole whole(lines_);
    put = Put(address, data);
  }
  ends_.push_back(lines_.StreamMade());
  return put;
}

std::size_t ByteWriter::Confirmed() const {
  const std::int64_t sent = lines_.StreamSent();
  while (confirmed_ < ends_.size() && ends_[confirmed_] <= sent) ++confirmed_;
  return confirmed_;
}

bool ByteWriter::Put(std::uint16_t address, std::uint8_t data) {
  lastWaited_ = false;
  if (options_.skipErased && data == 0xFF) return false;
  ++sent_;
  const bool batches = lines_.BatchesCtsReads();
  // Where each look at the answers is a round trip, a byte is polled only while that costs less
  // than the fixed wait; the serial port reads at once and polls every byte.
  if (!options_.poll || (batches && !plan_.PollNext())) {
    memory_ == Memory::Code ? WriteCodeByte(lines_, address, data) : WriteDataByte(lines_, address, data);
    lastWaited_ = true;
    return true;
  }
  const double writtenAt = SendTimedWrite(lines_, memory_, address, data);
  const PollTiming timing = batches ? plan_.Next() : PollTiming{};
  const PollOutcome outcome = PollWrite(lines_, memory_, address, data, writtenAt, timing);
  if (batches) plan_.Learn(outcome);
  if (outcome.result == PollResult::Late || outcome.result == PollResult::StillBusy) {
    throw DrelvanError(SlowWriteText(address, data, outcome));
  }
  return true;
}

ConfirmedListing::ConfirmedListing(const ByteWriter& writer, SerialLines& lines, ProgressLog& log, JobObserver* observer)
    : writer_(writer), lines_(lines), storage_(*this, log.Storage()) {
  observer_.owner = this;
  observer_.target = observer;
}

ConfirmedListing::~ConfirmedListing() {
  // An interrupt stops the job with bytes still in the stream; they go out before the release,
  // as the job says they were written. After a lost stream nothing more is confirmed.
  if (!held_.empty()) lines_.SendStream();
  ShowConfirmed();
}

std::size_t ConfirmedListing::After() const {
  const std::size_t written = writer_.Written();
  return entryOfNext_ == written ? written + 1 : written;
}

void ConfirmedListing::Hold(Held held) {
  ShowConfirmed();
  if (held_.empty() && held.after <= writer_.Confirmed()) {
    Show(held);
  } else {
    held_.push_back(std::move(held));
  }
}

void ConfirmedListing::ShowConfirmed() {
  if (held_.empty()) return;
  const std::size_t confirmed = writer_.Confirmed();
  while (!held_.empty() && held_.front().after <= confirmed) {
    Show(held_.front());
    held_.pop_front();
  }
}

void ConfirmedListing::Show(const Held& held) {
  LogStorage& shown = storage_.Shown();
  switch (held.kind) {
    case Held::Kind::SetRow: shown.SetRow(held.row, held.text); break;
    case Held::Kind::AppendRow: shown.AppendRow(held.text); break;
    case Held::Kind::Reset: shown.Reset(); break;
    case Held::Kind::ByteListed: observer_.target->ByteListed(held.row, held.total); break;
  }
}

void ConfirmedListing::Storage::SetRow(std::size_t row, const std::string& text) {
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

void ByteWriter::FurtherWait(double ms) {
  plan_.SetFixedMs(FixedWriteWaitMs + ms);
  if (lastWaited_) lines_.DelayMs(ms);
}

}  // namespace drelvan
