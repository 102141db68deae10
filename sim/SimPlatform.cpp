#include "sim/SimPlatform.h"

#include <stdexcept>

namespace drelvan {

VirtualPort& SimPlatform::AddPort(const std::string& name, PortState state) {
  auto& slot = ports_[name];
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

VirtualPort* SimPlatform::Held(PortHandleValue handle) {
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
  call.ns = clock_.Now();
  calls_.push_back(std::move(call));
}

void SimPlatform::SetLines(VirtualPort& port, const LineLevels& levels) {
  if (port.lines == levels) return;
  port.lines = levels;
  if (port.device) port.device->LinesChanged(clock_.Now(), levels);
}

PortHandleValue SimPlatform::OpenDevice(const std::string& device) {
  const auto found = ports_.find(device);
  PortHandleValue handle = InvalidPort;
  if (found != ports_.end()) {
    VirtualPort& port = *found->second;
    const bool available = port.state == PortState::Free || port.state == PortState::Refusing;
    if (available && !port.held) {
      port.held = true;
      port.escapeCalls = 0;
      handle = nextHandle_++;
      handles_[handle] = &port;
    }
  }
  Record({PlatformCall::Kind::Open, device, {}, handle != InvalidPort});
  return handle;
}

bool SimPlatform::ConfigureDevice(PortHandleValue handle, const std::string& mode) {
  VirtualPort* port = Held(handle);
  const bool ok = port && port->state == PortState::Free;
  if (ok) SetLines(*port, LineLevels{false, false, port->lines.brk});
  Record({PlatformCall::Kind::Configure, mode, {}, ok});
  return ok;
}

void SimPlatform::SetTimeouts(PortHandleValue handle, const PortTimeouts& timeouts) {
  PlatformCall call{PlatformCall::Kind::Timeouts, {}, {}, Held(handle) != nullptr};
  call.timeoutConstant = timeouts.readTotalConstant;
  Record(std::move(call));
}

bool SimPlatform::Escape(PortHandleValue handle, LineChange change) {
  VirtualPort* port = Held(handle);
  bool ok = false;
  if (port) {
    ++port->escapeCalls;
    ok = port->failAfter < 0 || port->escapeCalls <= port->failAfter;
  }
  if (ok) SetLines(*port, Changed(port->lines, change));
  Record({PlatformCall::Kind::Escape, {}, change, ok});
  if (port && port->interrupt && port->interruptAfter >= 0 && port->escapeCalls >= port->interruptAfter) {
    port->interrupt->Request();
  }
  return ok;
}

void SimPlatform::CloseDevice(PortHandleValue handle) {
  VirtualPort* port = Held(handle);
  if (port) {
    // The operating system lets the lines go when the last handle of a port is closed.
    SetLines(*port, LineLevels{});
    port->held = false;
    handles_.erase(handle);
    lastPort_ = nullptr;
  }
  Record({PlatformCall::Kind::Close, {}, {}, port != nullptr});
}

}  // namespace drelvan
