#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/InterruptRequest.h"
#include "port/Platform.h"
#include "sim/Clocks.h"
#include "sim/CtsSource.h"
#include "sim/LineLevels.h"

namespace drelvan {

enum class PortState {
  Absent,    // no such device
  Free,      // a port nobody holds
  Busy,      // held by another program
  Refusing,  // opens, but refuses its settings
};

// One named virtual serial port.
struct VirtualPort {
  std::string name;
  PortState state = PortState::Free;
  // Line changes that succeed before every further one fails, as when an adapter is pulled;
  // negative: never. Counted over every open of the port (changesMade), so that a run of two
  // jobs, a flash and its verify, can lose the adapter in the second one.
  long failAfter = -1;
  // A change the port refuses every time, with this answer: an adapter that lacks the line.
  std::optional<LineChange> refused;
  PortError refusal{PortErrorKind::NotSupported, "the simulated adapter does not do this"};
  // What each line change costs on the clock: a USB adapter makes each one a request of its own.
  std::int64_t changeNs = 0;
  // A change that takes this long instead: a break the adapter fakes with a slow byte.
  std::optional<LineChange> slowChange;
  std::int64_t slowNs = 0;
  // Right after line change number interruptAfter (counted from 1 since the open) and after
  // every later one, the port requests an interrupt on this flag: a Ctrl-C at an exact point,
  // and more Ctrl-Cs after it. Negative or no flag: never.
  long interruptAfter = -1;
  InterruptRequest* interrupt = nullptr;
  long escapeCalls = 0;  // since the open
  long changesMade = 0;  // since the port was made
  bool held = false;
  LineLevels lines;
  LineListener* device = nullptr;  // the chip wired to it, if any
  // What drives CTS (the chip's MISO in the four-wire layout). None: the input is open, which
  // an RS-232 receiver reads as not asserted.
  CtsSource* cts = nullptr;
};

// One call that reached the simulated platform, for tests that check a job's exact sequence.
struct PlatformCall {
  enum class Kind { Open, Configure, Timeouts, Escape, Close, ReadCts };
  Kind kind;
  std::string text;  // device name for Open, mode string for Configure
  LineChange change = LineChange::SetDtr;
  bool ok = false;
  std::int64_t ns = 0;
  std::uint32_t timeoutConstant = 0;
  bool level = false;  // ReadCts: the level read
};

// A Platform of named virtual ports on a real or a virtual clock; its counter runs in ns.
class SimPlatform : public Platform {
 public:
  explicit SimPlatform(SimClock& clock) : clock_(clock) {}

  VirtualPort& AddPort(const std::string& name, PortState state = PortState::Free);
  VirtualPort& Port(const std::string& name);

  // Keep every call in Calls() (off by default: a full 8 KB job makes over a million).
  void RecordCalls(bool on) { recordCalls_ = on; }
  const std::vector<PlatformCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Handles currently open, for tests that check nothing is left held.
  std::size_t OpenHandles() const { return handles_.size(); }

  DeviceHandle OpenDevice(const std::string& device) override;
  bool ConfigureDevice(DeviceHandle handle, const std::string& mode) override;
  void SetTimeouts(DeviceHandle handle, const PortTimeouts& timeouts) override;
  bool ChangeLine(DeviceHandle handle, LineChange change) override;
  std::optional<bool> ReadCts(DeviceHandle handle) override;
  void CloseDevice(DeviceHandle handle) override;
  std::int64_t CounterFrequency() override { return 1'000'000'000; }
  std::int64_t CounterValue() override { return clock_.Read(); }
  PortError LastError() const override { return lastError_; }

  SimClock& Clock() { return clock_; }

 private:
  VirtualPort* Held(DeviceHandle handle);
  void SetLines(VirtualPort& port, const LineLevels& levels);
  void Record(PlatformCall call);
  static bool Unplugged(const VirtualPort& port);
  bool Fail(PortErrorKind kind, const std::string& reason);

  SimClock& clock_;
  std::map<std::string, std::unique_ptr<VirtualPort>> ports_;
  std::map<DeviceHandle, VirtualPort*> handles_;
  DeviceHandle nextHandle_ = 100;
  DeviceHandle lastHandle_ = NoPort;
  VirtualPort* lastPort_ = nullptr;
  bool recordCalls_ = false;
  std::vector<PlatformCall> calls_;
  PortError lastError_;
};

}  // namespace drelvan
