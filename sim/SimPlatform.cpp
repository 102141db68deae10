/*
 * Simulates serial ports in memory. OpenDevice gives out the handle that the other calls need
 * until CloseDevice ends it. A line change is charged to the clock, checked against the port's set
 * failures and only then passed to the wired device; a CTS read asks the port's source for the
 * level at the clock's present time. A failed open, configure, line change or CTS read leaves its
 * reason in lastError_, which a later success does not clear.
 */
#include "sim/SimPlatform.h"

#include <stdexcept>

namespace drelvan {

VirtualPort& SimPlatform::AddPort(const std::string& name, PortState state) {
  auto& slot = ports_[name];
  // The reference returned stays good while other ports are added; adding the same name again
  // destroys the old port.
  slot = std::make_unique<VirtualPort>();
  slot->name = name;
  slot->state = state;
  return *slot;
}

VirtualPort& SimPlatform::Port(const std::string& name) {
  const auto found = ports_.find(name);
  if (found == ports_.end()) throw std::out_of_range("no virtual port " + name);
  return *found->second;
}

VirtualPort* SimPlatform::Held(DeviceHandle handle) {
  // Every line change asks for the same handle; remember the last answer.
  if (handle == lastHandle_ && lastPort_) return lastPort_;
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return nullptr;
  lastHandle_ = handle;
  lastPort_ = found->second;
  return lastPort_;
}

void SimPlatform::Record(PlatformCall call) {
  if (!recordCalls_) return;
  // Now() does not move the clock, so recording leaves a job's timing as it was.
  call.ns = clock_.Now();
  calls_.push_back(std::move(call));
}

// ChangeLine counts a change before it asks here: with failAfter 3 the third passes (3 > 3 is
// false) and the fourth fails.
bool SimPlatform::Unplugged(const VirtualPort& port) { return port.failAfter >= 0 && port.changesMade > port.failAfter; }

bool SimPlatform::Fail(PortErrorKind kind, const std::string& reason) {
  lastError_ = {kind, reason};
  return false;
}

void SimPlatform::SetLines(VirtualPort& port, const LineLevels& levels) {
  // The device hears only of levels that differ, so setting a line twice makes one edge.
  if (port.lines == levels) return;
  port.lines = levels;
  if (port.device) port.device->LinesChanged(clock_.Now(), levels);
}

DeviceHandle SimPlatform::OpenDevice(const std::string& device) {
  const auto found = ports_.find(device);
  DeviceHandle handle = InvalidPort;
  if (found != ports_.end()) {
    VirtualPort& port = *found->second;
    // A refusing port opens like a free one and fails later, in ConfigureDevice.
    const bool available = port.state == PortState::Free || port.state == PortState::Refusing;
    if (available && !port.held) {
      port.held = true;
      port.escapeCalls = 0;
      // Numbers count up and are not reused, so a closed handle cannot reach a later open.
      handle = nextHandle_++;
      handles_[handle] = &port;
    } else if (port.state == PortState::Absent) {
      Fail(PortErrorKind::Other, device + ": the simulated port does not exist");
    } else {
      Fail(PortErrorKind::Other, device + ": another program holds the simulated port");
    }
  } else {
    Fail(PortErrorKind::Other, device + ": no simulated port has this name");
  }
  Record({PlatformCall::Kind::Open, device, {}, handle != InvalidPort});
  return handle;
}

bool SimPlatform::ConfigureDevice(DeviceHandle handle, const std::string& mode) {
  VirtualPort* port = Held(handle);
  const bool ok = port && port->state == PortState::Free;
  // DTR and RTS drop, while a break already on the line stays.
  if (ok) SetLines(*port, LineLevels{false, false, port->lines.brk});
  if (!port) Fail(PortErrorKind::Other, "no port: the handle is not open");
  if (port && !ok) Fail(PortErrorKind::Other, port->name + ": the simulated port refuses its settings");
  Record({PlatformCall::Kind::Configure, mode, {}, ok});
  return ok;
}

void SimPlatform::SetTimeouts(DeviceHandle handle, const PortTimeouts& timeouts) {
  PlatformCall call{PlatformCall::Kind::Timeouts, {}, {}, Held(handle) != nullptr};
  call.timeoutConstant = timeouts.readTotalConstant;
  Record(std::move(call));
}

bool SimPlatform::ChangeLine(DeviceHandle handle, LineChange change) {
  VirtualPort* port = Held(handle);
  bool ok = false;
  if (!port) {
    Fail(PortErrorKind::Other, "no port: the handle is not open");
  } else {
    ++port->escapeCalls;
    ++port->changesMade;
    const std::int64_t cost = port->slowChange == change ? port->slowNs : port->changeNs;
    // Time passes before the checks, so a refused change costs as much, and the device sees a
    // change stamped after its cost.
    if (cost != 0) clock_.Pass(cost);
    if (Unplugged(*port)) {
      Fail(PortErrorKind::Gone, port->name + ": the simulated adapter was unplugged");
    } else if (port->refused == change) {
      Fail(port->refusal.kind, port->name + ": " + port->refusal.reason);
    } else {
      ok = true;
    }
  }
  if (ok) SetLines(*port, Changed(port->lines, change));
  Record({PlatformCall::Kind::Escape, {}, change, ok});
  // Refused changes count too. With interruptAfter 2, the second change since the open and each
  // later one request the interrupt, after the device has seen the change.
  if (port && port->interrupt && port->interruptAfter >= 0 && port->escapeCalls >= port->interruptAfter) {
    port->interrupt->Request();
  }
  return ok;
}

void SimPlatform::CloseDevice(DeviceHandle handle) {
  VirtualPort* port = Held(handle);
  if (port) {
    // The operating system lets the lines go when the last handle of a port is closed.
    SetLines(*port, LineLevels{});
    port->held = false;
    handles_.erase(handle);
    // Without this, Held would still answer for the closed handle from memory.
    lastPort_ = nullptr;
  }
  Record({PlatformCall::Kind::Close, {}, {}, port != nullptr});
}

std::optional<bool> SimPlatform::ReadCts(DeviceHandle handle) {
  VirtualPort* port = Held(handle);
  std::optional<bool> level;
  // A pulled adapter answers nothing, as it refuses every line change.
  if (!port) {
    Fail(PortErrorKind::Other, "no port: the handle is not open");
  } else if (Unplugged(*port)) {
    Fail(PortErrorKind::Gone, port->name + ": the simulated adapter was unplugged");
  } else {
    level = port->cts ? port->cts->Cts(clock_.Now()) : false;
  }
  // An empty level means the read failed; a low input is a successful read of false.
  PlatformCall call{PlatformCall::Kind::ReadCts, {}, {}, level.has_value()};
  call.level = level.value_or(false);
  Record(std::move(call));
  return level;
}

}  // namespace drelvan
