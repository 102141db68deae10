#include "port/SerialLines.h"

#include <string>

namespace drelvan {

bool SerialLines::OpenPort(std::string_view mode) {
  // The steps run in order with no check between them: after a failed open every later call
  // lands on the invalid handle and achieves nothing.
  if (PortHandle != NoPort) platform_.CloseDevice(PortHandle);
  const std::string device(mode.substr(0, 4));
  PortHandle = platform_.OpenDevice(device);
  // The open's own reason, before the settings fail on the invalid handle and say only that.
  openError_ = PortHandle == InvalidPort ? platform_.LastError() : PortError{};
  failedLineOperations_ = 0;
  firstFailure_.reset();
  queuedReads_.clear();
  const bool accepted = platform_.ConfigureDevice(PortHandle, std::string(mode));
  if (!accepted && PortHandle != InvalidPort) openError_ = platform_.LastError();
  SetPortTimeouts(10);
  return accepted;
}

void SerialLines::SetPortTimeouts(std::uint32_t c) {
  PortTimeouts timeouts;
  timeouts.readInterval = 1;
  timeouts.readTotalMultiplier = 1;
  timeouts.readTotalConstant = c;
  timeouts.writeTotalMultiplier = 10;
  timeouts.writeTotalConstant = c;
  platform_.SetTimeouts(PortHandle, timeouts);
}

void SerialLines::ClosePort() {
  platform_.CloseDevice(PortHandle);
  PortHandle = NoPort;
  queuedReads_.clear();
}

void SerialLines::Failed(LineFailure failure) {
  if (failedLineOperations_++ == 0) firstFailure_ = std::move(failure);
}

bool SerialLines::Change(LineChange change) {
  const bool done = platform_.ChangeLine(PortHandle, change);
  if (!done) {
    const PortError error = platform_.LastError();
    const auto cause = error.kind == PortErrorKind::NotSupported ? LineFailure::Cause::Refused : LineFailure::Cause::Lost;
    Failed({cause, change, error.reason});
  }
  return done;
}

bool SerialLines::SetDtr(bool on) { return Change(on ? LineChange::SetDtr : LineChange::ClearDtr); }
bool SerialLines::SetRts(bool on) { return Change(on ? LineChange::SetRts : LineChange::ClearRts); }

bool SerialLines::SetBreak(bool on) {
  // Only a break is timed: an adapter that cannot hold one fakes it with a slow byte and makes
  // the break's end wait for it. Two readings per break cost a few tens of nanoseconds.
  const LineChange change = on ? LineChange::StartBreak : LineChange::StopBreak;
  const double before = ElapsedMs();
  const bool done = Change(change);
  const double took = ElapsedMs() - before;
  if (done && took > SlowBreakMs) Failed({LineFailure::Cause::TooSlow, change, {}, took});
  return done;
}

void SerialLines::StartTimer() {
  const std::int64_t frequency = platform_.CounterFrequency();
  // A counter that reports no rate cannot pace anything; keeping the initial tick at least
  // leaves the waits finite instead of dividing by zero.
  if (frequency != 0) MsPerTick = 1000.0 / static_cast<double>(frequency);
  TimerStart = platform_.CounterValue();
}

double SerialLines::ElapsedMs() {
  const std::int64_t ticks = platform_.CounterValue() - TimerStart;
  return static_cast<double>(ticks) * MsPerTick;
}

void SerialLines::DelayMs(double ms) {
  if (platform_.Wait(ms)) return;
  const double t0 = ElapsedMs();
  const double deadline = t0 + ms;
  // "r < deadline" is false for a NaN deadline, so such a wait ends after its one reading.
  while (ElapsedMs() < deadline) {
  }
}

void SerialLines::CtsReadFailed(const PortError& error) {
  LineFailure failure;
  failure.cause = error.kind == PortErrorKind::NotSupported ? LineFailure::Cause::Refused : LineFailure::Cause::Lost;
  failure.ctsRead = true;
  failure.reason = error.reason;
  Failed(std::move(failure));
}

bool SerialLines::ReadCts() {
  const std::optional<bool> level = platform_.ReadCts(PortHandle);
  if (!level) CtsReadFailed(platform_.LastError());
  return level.value_or(false);
}

void SerialLines::QueueCtsRead() { queuedReads_.push_back(ReadCts()); }

std::vector<bool> SerialLines::TakeCtsReads() {
  std::vector<bool> levels = std::move(queuedReads_);
  queuedReads_.clear();
  return levels;
}

}  // namespace drelvan
