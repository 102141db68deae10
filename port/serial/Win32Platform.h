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

  DeviceHandle OpenDevice(const std::string& device) override;
  bool ConfigureDevice(DeviceHandle handle, const std::string& mode) override;
  void SetTimeouts(DeviceHandle handle, const PortTimeouts& timeouts) override;
  bool ChangeLine(DeviceHandle handle, LineChange change) override;
  std::optional<bool> ReadCts(DeviceHandle handle) override;
  void CloseDevice(DeviceHandle handle) override;
  std::int64_t CounterFrequency() override;
  std::int64_t CounterValue() override;
  PortError LastError() const override { return lastError_; }

  // How a job reads the error of a failed line change: "not supported" (ERROR_INVALID_FUNCTION,
  // ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER) is an adapter that refuses that line; a device
  // gone (ERROR_DEVICE_REMOVED, ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED once open, and their
  // like) is a lost connection.
  static PortErrorKind KindOfError(unsigned long error);
  // The system's text for an error code, without its closing period and line break.
  static std::string ErrorText(unsigned long error);

 private:
  bool Fail(const std::string& device, unsigned long error);
  bool FailOn(DeviceHandle handle, unsigned long error);

  DeviceMap map_;
  // The name of the port opened last, to name it in an error.
  std::string name_;
  PortError lastError_;
};

}  // namespace drelvan
