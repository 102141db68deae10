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

  DeviceHandle OpenDevice(const std::string& device) override;
  bool ConfigureDevice(DeviceHandle handle, const std::string& mode) override;
  void SetTimeouts(DeviceHandle handle, const PortTimeouts& timeouts) override;
  bool ChangeLine(DeviceHandle handle, LineChange change) override;
  std::optional<bool> ReadCts(DeviceHandle handle) override;
  void CloseDevice(DeviceHandle handle) override;
  std::int64_t CounterFrequency() override;
  std::int64_t CounterValue() override;
  PortError LastError() const override { return lastError_; }

  // How a job reads an errno of a failed line change: "not supported" (ENOTTY, EINVAL,
  // EOPNOTSUPP) is an adapter that refuses that line; a device gone (EIO, ENODEV, ENXIO) is a
  // lost connection.
  static PortErrorKind KindOfErrno(int error);

 private:
  bool Fail(DeviceHandle handle, int error);
  bool Fail(const std::string& device, int error);

  DeviceMap map_;
  // The path of the port opened last, to name it in an error.
  std::string path_;
  PortError lastError_;
};

}  // namespace drelvan
