#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// What the serial line driver needs of the operating system. One implementation per platform
// (POSIX, Win32) and one simulated. Calls on NoPort or InvalidPort have no effect and fail.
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
  // A platform that sends its line changes as a stream of samples (the FT232R) gets the inputs
  // back only when it sends the stream, one round trip each time. Such a platform batches CTS
  // reads: MarkCts notes that the level at this point of the stream is wanted, and
  // ReadMarkedCts sends the stream and gives the level at every mark since its last call, in
  // order, or nothing when the port failed. The others read at once, through ReadCts.
  virtual bool BatchesCtsReads() const { return false; }
  virtual void MarkCts(DeviceHandle /*handle*/) {}
  virtual std::optional<std::vector<bool>> ReadMarkedCts(DeviceHandle /*handle*/) { return std::nullopt; }
  // The levels of the first marks whose inputs have come back with the transfers so far, in
  // order, sending nothing: what a driver that streams on without waiting looks at as it goes.
  // They are taken: ReadMarkedCts gives those after them. Nothing on a platform that failed.
  virtual std::vector<bool> ReadArrivedCts(DeviceHandle /*handle*/) { return {}; }
  // What one ReadMarkedCts costs beyond the time of the line changes it sends: the round trip to
  // the adapter and back. Nothing where reads are read at once.
  virtual double RoundTripMs() const { return 0; }
  // Such a platform also sends its changes some time after they are made, in transfers that go
  // out whole or not at all. StreamMade and StreamSent count the stream's samples made and those
  // that have gone out (a change made at StreamMade() has reached the chip once StreamSent()
  // passes it); KeepWhole(true) asks that no transfer end before KeepWhole(false), so that what
  // lies between (a write instruction and its wait) reaches the chip whole or not at all; and
  // SendStream sends what is made, the last change with it. Elsewhere every change goes out as
  // it is made: both counts stay 0 and the others do nothing.
  virtual std::int64_t StreamMade() const { return 0; }
  virtual std::int64_t StreamSent() const { return 0; }
  virtual void KeepWhole(bool /*on*/) {}
  // SendStream is false when what it sent did not go out (the stream is lost), with the reason
  // in LastError.
  virtual bool SendStream(DeviceHandle /*handle*/) { return true; }
  virtual void CloseDevice(DeviceHandle handle) = 0;

  // The high-resolution counter: ticks per second, and the current reading.
  virtual std::int64_t CounterFrequency() = 0;
  virtual std::int64_t CounterValue() = 0;
  // Takes a whole wait of ms milliseconds on the platform's own clock and gives true; false when
  // the platform has no such wait, and the driver busy-reads the counter instead. A platform
  // whose counter only moves as it is told (the FT232R's sample stream) must take every wait.
  virtual bool Wait(double /*ms*/) { return false; }
  // The shortest wait such a platform takes, which every other is a whole number of (the
  // FT232R's sample); 0 where waits are as long as asked.
  virtual double WaitStepMs() const { return 0; }
  // Asks that the next open set the platform up for waits in steps of ms (a crystal's short
  // clock phase), as far as it can; WaitStepMs then says what it will be. The others' waits are
  // as long as asked anyway.
  virtual void PreferWaitStepMs(double /*ms*/) {}

  // The error of the last call that failed (open, configure or line change); calls that succeed
  // leave it as it was.
  virtual PortError LastError() const = 0;
};

}  // namespace drelvan
