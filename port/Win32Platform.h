#pragma once

#include <functional>
#include <string>

#include "port/Platform.h"

namespace drelvan {

// Serial ports on Windows, through the Win32 communications functions themselves, and the
// performance counter as the clock.
class Win32Platform : public Platform {
 public:
  // Turns a device name ("COM1") into what CreateFileA opens; by default the name itself.
  using DeviceMap = std::function<std::string(const std::string& device)>;

  Win32Platform();
  explicit Win32Platform(DeviceMap map);

  PortHandleValue OpenDevice(const std::string& device) override;
  bool ConfigureDevice(PortHandleValue handle, const std::string& mode) override;
  void SetTimeouts(PortHandleValue handle, const PortTimeouts& timeouts) override;
  bool Escape(PortHandleValue handle, LineChange change) override;
  void CloseDevice(PortHandleValue handle) override;
  std::int64_t CounterFrequency() override;
  std::int64_t CounterValue() override;

 private:
  DeviceMap map_;
};

}  // namespace drelvan
