#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/InterruptRequest.h"
#include "port/LineFailure.h"
#include "port/Platform.h"

namespace drelvan {

// The serial line driver: the one open port, its three output lines (DTR, RTS and the transmit
// line moved by break) and the clock that paces every line change. It never looks at a line's
// state: every call is passed on to the platform, also when the line already has that state.
class SerialLines {
 public:
  // A break that takes longer than this to start or end is one the adapter fakes (some USB
  // chips send a slow NUL byte instead and block until it is out). The longest wait of a job is
  // 100 ms, so no job can go on at such a pace.
  static constexpr double SlowBreakMs = 150;

  // Lines with an interrupt request of their own.
  explicit SerialLines(Platform& platform) : SerialLines(platform, ownInterrupt_) {}
  // Lines whose jobs answer a request kept elsewhere: a program's signal handlers set one of
  // static storage, which outlives every job.
  SerialLines(Platform& platform, InterruptRequest& interrupt) : platform_(platform), interrupt_(interrupt) {}
  SerialLines(const SerialLines&) = delete;
  SerialLines& operator=(const SerialLines&) = delete;

  // Releases a port still held, opens the device named by the first four characters of mode and
  // configures it from the whole string. True exactly when the port accepted the settings.
  bool OpenPort(std::string_view mode);
  void SetPortTimeouts(std::uint32_t c);
  void ClosePort();
  // Why the last OpenPort gave false: the system's answer to the open or to the settings.
  const PortError& OpenError() const { return openError_; }

  bool SetDtr(bool on);
  bool SetRts(bool on);
  bool SetBreak(bool on);
  // The CTS input, where the four-wire layout has the chip's MISO: true when asserted. A port
  // that cannot be read counts as a failed line operation (as a refused change does) and reads
  // as false.
  bool ReadCts();
  // A CTS read whose level comes with the next TakeCtsReads: read at once, kept in order.
  void QueueCtsRead();
  // The levels of the reads queued since the last call, in order. Reads that failed count as one
  // failed line operation each and read as false.
  std::vector<bool> TakeCtsReads();

  void StartTimer();
  double ElapsedMs();
  // Hands the wait to the platform when it takes whole waits (Platform::Wait); otherwise
  // busy-waits until at least ms milliseconds have passed, always taking one reading after its
  // start, so zero, negative and NaN durations return after that reading.
  void DelayMs(double ms);

  // Line operations that failed since the last OpenPort: how a job notices that an adapter was
  // pulled while it ran, or cannot drive one of the lines.
  int FailedLineOperations() const { return failedLineOperations_; }
  // The first of them, with its cause.
  const std::optional<LineFailure>& FirstLineFailure() const { return firstFailure_; }
  // A line changes so slowly that every further change is time lost: the bytes being clocked out
  // stop at once instead of at the end of their instruction.
  bool Stalled() const { return firstFailure_ && firstFailure_->cause == LineFailure::Cause::TooSlow; }

  // Asks the job that runs on these lines to stop at the end of its current instruction or byte
  // and the wait that belongs to it; the job then releases the lines and closes the port. Any
  // thread may call it. A request made while no job runs stops the next one before it moves a
  // line; a job's end clears it.
  void RequestInterrupt() noexcept { interrupt_.Request(); }
  bool InterruptRequested() const noexcept { return interrupt_.Requested(); }
  void ClearInterrupt() noexcept { interrupt_.Clear(); }
  InterruptRequest& Interrupt() noexcept { return interrupt_; }

  DeviceHandle HeldPort() const { return PortHandle; }
  double TickMs() const { return MsPerTick; }
  std::int64_t TimerOrigin() const { return TimerStart; }

 private:
  bool Change(LineChange change);
  void Failed(LineFailure failure);
  void CtsReadFailed(const PortError& error);

  Platform& platform_;
  InterruptRequest ownInterrupt_;
  InterruptRequest& interrupt_;
  DeviceHandle PortHandle = NoPort;
  // The tick of a counter running at about 1.19 MHz; StartTimer replaces it before any wait.
  double MsPerTick = 0.000838;
  std::int64_t TimerStart = 0;
  std::vector<bool> queuedReads_;  // read at once, waiting for TakeCtsReads
  int failedLineOperations_ = 0;
  std::optional<LineFailure> firstFailure_;
  PortError openError_;
};

}  // namespace drelvan
