#pragma once

#include <cstdint>
#include <string_view>

#include "port/InterruptRequest.h"
#include "port/Platform.h"

namespace drelvan {

// The serial line driver: the one open port, its three output lines (DTR, RTS and the transmit
// line moved by break) and the clock that paces every line change. It never looks at a line's
// state: every call is passed on to the platform, also when the line already has that state.
class SerialLines {
 public:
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

  bool SetDtr(bool on);
  bool SetRts(bool on);
  bool SetBreak(bool on);

  void StartTimer();
  double ElapsedMs();
  // Busy-waits until at least ms milliseconds have passed; always takes one reading after its
  // start, so zero, negative and NaN durations return after that reading.
  void DelayMs(double ms);

  // Line operations the platform refused since the last OpenPort: how a job notices that an
  // adapter was pulled while it ran.
  int FailedLineOperations() const { return failedLineOperations_; }

  // Asks the job that runs on these lines to stop at the end of its current instruction or byte
  // and the wait that belongs to it; the job then releases the lines and closes the port. Any
  // thread may call it. A request made while no job runs stops the next one before it moves a
  // line; a job's end clears it.
  void RequestInterrupt() noexcept { interrupt_.Request(); }
  bool InterruptRequested() const noexcept { return interrupt_.Requested(); }
  void ClearInterrupt() noexcept { interrupt_.Clear(); }

  PortHandleValue HeldPort() const { return PortHandle; }
  double TickMs() const { return MsPerTick; }
  std::int64_t TimerOrigin() const { return TimerStart; }

 private:
  bool Change(LineChange change);

  Platform& platform_;
  InterruptRequest ownInterrupt_;
  InterruptRequest& interrupt_;
  PortHandleValue PortHandle = NoPort;
  // The tick of a counter running at about 1.19 MHz; StartTimer replaces it before any wait.
  double MsPerTick = 0.000838;
  std::int64_t TimerStart = 0;
  int failedLineOperations_ = 0;
};

}  // namespace drelvan
