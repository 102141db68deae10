#pragma once

#include <cstdint>

#include "port/Platform.h"
#include "sim/LineTrace.h"

namespace drelvan {

// Passes every call on to another platform (real or simulated) and writes each line change the
// port accepted, and each CTS level read, into a trace, stamped with the counter reading taken
// just before the call. (The FT232R's pin stream has a tracing decorator of its own,
// TracingPinStream.)
class TracingPlatform : public Platform {
 public:
  TracingPlatform(Platform& inner, LineTrace& trace);

  DeviceHandle OpenDevice(const std::string& device) override { return inner_.OpenDevice(device); }
  bool ConfigureDevice(DeviceHandle handle, const std::string& mode) override;
  void SetTimeouts(DeviceHandle handle, const PortTimeouts& timeouts) override {
    inner_.SetTimeouts(handle, timeouts);
  }
  bool ChangeLine(DeviceHandle handle, LineChange change) override;
  std::optional<bool> ReadCts(DeviceHandle handle) override;
  void CloseDevice(DeviceHandle handle) override { inner_.CloseDevice(handle); }
  std::int64_t CounterFrequency() override { return inner_.CounterFrequency(); }
  std::int64_t CounterValue() override { return inner_.CounterValue(); }
  bool Wait(double ms) override { return inner_.Wait(ms); }
  PortError LastError() const override { return inner_.LastError(); }

 private:
  Platform& inner_;
  LineTrace& trace_;
};

}  // namespace drelvan
