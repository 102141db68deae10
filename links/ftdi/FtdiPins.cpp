#include "links/ftdi/FtdiPins.h"

#include <algorithm>
#include <string>

#include "port/ftdi/FtdiTransport.h"

namespace drelvan {

namespace {

// The stream's pins at rest: reset and clock low, the data input high (no break).
constexpr std::uint8_t RestLevels = ftdi_pin::Txd;

}  // namespace

bool FtdiPins::Open() {
  stream_.Close();
  const bool opened = stream_.Open();
  openError_ = opened ? PortError{} : stream_.LastError();
  failedOperations_ = 0;
  firstFailure_.reset();
  marked_ = 0;
  levels_ = RestLevels;
  return opened;
}

void FtdiPins::Close() {
  stream_.Close();
  marked_ = 0;
}

void FtdiPins::Failed(LineFailure failure) {
  if (failedOperations_++ == 0) firstFailure_ = std::move(failure);
}

void FtdiPins::Change(std::uint8_t pin, bool high, LineChange as) {
  const auto levels = static_cast<std::uint8_t>(high ? levels_ | pin : levels_ & ~pin);
  if (!stream_.SetPins(levels)) {
    // Every failure of the stream is the adapter gone, as far as a job can tell.
    Failed({LineFailure::Cause::Lost, as, stream_.LastError().reason});
    return;
  }
  levels_ = levels;
}

void FtdiPins::SetReset(bool high) { Change(ftdi_pin::Dtr, high, high ? LineChange::SetDtr : LineChange::ClearDtr); }
void FtdiPins::SetClock(bool high) { Change(ftdi_pin::Rts, high, high ? LineChange::SetRts : LineChange::ClearRts); }
void FtdiPins::SetDataIn(bool high) {
  Change(ftdi_pin::Txd, high, high ? LineChange::StopBreak : LineChange::StartBreak);
}

void FtdiPins::StartClock() {
  msPerTick_ = 1000.0 / 1e9;
  timerStart_ = stream_.NowNs();
}

double FtdiPins::ElapsedMs() { return static_cast<double>(stream_.NowNs() - timerStart_) * msPerTick_; }

void FtdiPins::ReadFailed(const PortError& error) {
  LineFailure failure;
  failure.cause = LineFailure::Cause::Lost;
  failure.ctsRead = true;
  failure.reason = error.reason;
  Failed(std::move(failure));
}

void FtdiPins::QueueDataOut() {
  stream_.MarkInput();
  ++marked_;
}

bool FtdiPins::ReadDataOut() {
  QueueDataOut();
  const std::vector<bool> levels = TakeDataOut();
  return !levels.empty() && levels.back();
}

std::vector<bool> FtdiPins::TakeArrivedDataOut() {
  if (marked_ == 0) return {};
  const std::vector<bool> arrived = stream_.ArrivedMarks();
  const std::size_t taken = std::min(arrived.size(), marked_);
  marked_ -= taken;
  return {arrived.begin(), arrived.begin() + static_cast<std::ptrdiff_t>(taken)};
}

std::vector<bool> FtdiPins::TakeDataOut() {
  if (marked_ == 0) return {};
  const std::size_t marked = marked_;
  marked_ = 0;
  std::optional<std::vector<bool>> read = stream_.CollectMarks();
  if (!read) {
    ReadFailed(stream_.LastError());
  } else if (read->size() != marked) {
    ReadFailed({PortErrorKind::Other, "the port answered " + std::to_string(read->size()) + " of " +
                                          std::to_string(marked) + " CTS reads"});
  }
  if (!read || read->size() != marked) read = std::vector<bool>(marked, false);
  return *read;
}

void FtdiPins::Send() {
  if (stream_.Send()) return;
  Failed({LineFailure::Cause::Lost, LineChange::ClearDtr, stream_.LastError().reason});
}

}  // namespace drelvan
