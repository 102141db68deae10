#pragma once

#include <cstdint>
#include <vector>

#include "port/Platform.h"
#include "sim/LineTrace.h"

namespace drelvan {

// Passes every call on to another platform (real or simulated) and writes each line change the
// port accepted, and each CTS level read, into a trace, stamped with the counter reading taken
// just before the call (for a batched read: the call that marked it).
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
  bool BatchesCtsReads() const override { return inner_.BatchesCtsReads(); }
  void MarkCts(DeviceHandle handle) override;
  std::optional<std::vector<bool>> ReadMarkedCts(DeviceHandle handle) override;
  std::vector<bool> ReadArrivedCts(DeviceHandle handle) override;
  // The stream's own calls pass through untouched: a traced run must go out as an untraced one.
  double RoundTripMs() const override { return inner_.RoundTripMs(); }
  std::int64_t StreamMade() const override { return inner_.StreamMade(); }
  std::int64_t StreamSent() const override { return inner_.StreamSent(); }
  void KeepWhole(bool on) override { inner_.KeepWhole(on); }
  bool SendStream(DeviceHandle handle) override { return inner_.SendStream(handle); }
  void CloseDevice(DeviceHandle handle) override { inner_.CloseDevice(handle); }
  std::int64_t CounterFrequency() override { return inner_.CounterFrequency(); }
  std::int64_t CounterValue() override { return inner_.CounterValue(); }
  bool Wait(double ms) override { return inner_.Wait(ms); }
  double WaitStepMs() const override { return inner_.WaitStepMs(); }
  void PreferWaitStepMs(double ms) override { inner_.PreferWaitStepMs(ms); }
  PortError LastError() const override { return inner_.LastError(); }

 private:
  Platform& inner_;
  LineTrace& trace_;
  struct Mark {
    std::int64_t ticks;
    std::size_t eventsBefore;
  };
  std::vector<Mark> marks_;  // the CTS reads still to be collected
};

}  // namespace drelvan
