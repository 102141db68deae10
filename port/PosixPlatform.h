#pragma once

#include <string>

#include "port/Platform.h"

namespace drelvan {

// Serial ports on Linux and other POSIX systems, through termios and the modem-control ioctls.
class PosixPlatform : public Platform {
 public:
  PosixPlatform();  // COM1..COM9 -> /dev/ttyS0../dev/ttyS8
  explicit PosixPlatform(DeviceMap map);

  // The standard mapping: "COM1" -> "/dev/ttyS0", ... "COM9" -> "/dev/ttyS8"; anything else "".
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
