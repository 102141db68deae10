#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace drelvan {

// The value the driver keeps for the one port it holds. It mirrors the Windows HANDLE that the
// driver was first written for: 0 is "nothing held", -1 is what a failed open leaves behind.
using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle NoPort = 0;
inline constexpr DeviceHandle InvalidPort = -1;

// Line changes, with the function codes of the Windows escape function so that every layer
// speaks the same numbers.
enum class LineChange : int {
  SetRts = 3,
  ClearRts = 4,
  SetDtr = 5,
  ClearDtr = 6,
  StartBreak = 8,
  StopBreak = 9,
};

// The read/write time-outs of a port, in milliseconds. Nothing is ever read or written through
// the port, so they govern nothing; they are set because a port is always configured whole.
struct PortTimeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readTotalMultiplier = 0;
  std::uint32_t readTotalConstant = 0;
  std::uint32_t writeTotalMultiplier = 0;
  std::uint32_t writeTotalConstant = 0;
};

// Why a call to the system failed. The kind sorts the system's error codes into the cases a job
// tells apart; the reason is the system's own text, after the device it came from:
// "/dev/ttyS1: Device or resource busy".
enum class PortErrorKind {
  None,
  NotSupported,  // the device does not do this at all: an adapter that lacks the line
  Gone,          // the device went away: unplugged, powered off, its driver unloaded
  Other,         // any other answer
};

struct PortError {
  PortErrorKind kind = PortErrorKind::None;
  std::string reason;
};

// Turns the driver's device name ("COM1", the first four characters of a mode string) into what
// the system opens; an empty result means "no such device".
using DeviceMap = std::function<std::string(const std::string& device)>;

// What the serial line driver needs of the operating system: a port's lines moved one change at a
// time and its CTS read at once, nothing else. One implementation per platform (POSIX, Win32) and
// one simulated; the FT232R's sample stream is an interface of its own (port/ftdi/FtdiPinStream.h).
// Calls on NoPort or InvalidPort have no effect and fail.
class Platform {
 public:
  virtual ~Platform() = default;

  // Opens a device for this process alone; InvalidPort when it is missing or held elsewhere.
  virtual DeviceHandle OpenDevice(const std::string& device) = 0;
  // Reads the port's settings, applies the mode string ("COM2:9600,N,8,1") on top, turns off
  // all flow control and the automatic DTR/RTS handling, and applies the result. True when the
  // port accepted the settings; DTR and RTS are cleared from then on.
  virtual bool ConfigureDevice(DeviceHandle handle, const std::string& mode) = 0;
  virtual void SetTimeouts(DeviceHandle handle, const PortTimeouts& timeouts) = 0;
  // One line change; true when the line has its new state.
  virtual bool ChangeLine(DeviceHandle handle, LineChange change) = 0;
  // The level of the CTS input (true: asserted), where the four-wire layout has the chip's MISO;
  // nothing when the port cannot tell. A platform that never reads an input need not answer.
  virtual std::optional<bool> ReadCts(DeviceHandle /*handle*/) { return std::nullopt; }
  virtual void CloseDevice(DeviceHandle handle) = 0;

  // The high-resolution counter: ticks per second, and the current reading.
  virtual std::int64_t CounterFrequency() = 0;
  virtual std::int64_t CounterValue() = 0;
  // Takes a whole wait of ms milliseconds on the platform's own clock and gives true; false when
  // the platform has no such wait, and the driver busy-reads the counter instead (a simulated
  // port on a virtual clock takes every wait).
  virtual bool Wait(double /*ms*/) { return false; }
  // The error of the last call that failed (open, configure or line change); calls that succeed
  // leave it as it was.
  virtual PortError LastError() const = 0;
};

}  // namespace drelvan
