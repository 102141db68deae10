#pragma once

#include <string>

#include "port/Platform.h"

namespace drelvan {

// Serial ports on Windows, through the Win32 communications functions themselves, and the
// performance counter as the clock.
class Win32Platform : public Platform {
 public:
  Win32Platform();  // COM1..COM9 -> \\.\COM1..\\.\COM9
  explicit Win32Platform(DeviceMap map);

  // The standard mapping: "COM1" -> "\\.\COM1", the device namespace form that reaches every
  // port number, not only COM1 to COM9; anything but COM1..COM9 -> "".
  static std::string StandardDevicePath(const std::string& device);

  PortHandleValue OpenDevice(const std::string& device) override;
  bool ConfigureDevice(PortHandleValue handle, const std::string& mode) override;
  void SetTimeouts(PortHandleValue handle, const PortTimeouts& timeouts) override;
  bool Escape(PortHandleValue handle, LineChange change) override;
  std::optional<bool> ReadCts(PortHandleValue handle) override;
  void CloseDevice(PortHandleValue handle) override;
  std::int64_t CounterFrequency() override;
  std::int64_t CounterValue() override;

 private:
  DeviceMap map_;
};

}  // namespace drelvan
