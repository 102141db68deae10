#pragma once

#include <memory>
#include <string>

#include "port/Platform.h"

namespace drelvan {

// The serial ports of the system this program was built for (POSIX or Win32). The one place
// that makes that choice: the registry of back ends (backends/serial) takes the platform from
// here for the command line and both windows.
//   COM1..COM9 as the system names them: /dev/ttyS0.. on POSIX, \\.\COM1.. on Windows.
std::unique_ptr<Platform> MakeSystemPlatform();
//   The driver's device names mapped as the caller says (tests, other device names).
std::unique_ptr<Platform> MakeSystemPlatform(DeviceMap map);
//   One device path, which the driver reaches as COM1.
std::unique_ptr<Platform> MakeDevicePlatform(const std::string& devicePath);

}  // namespace drelvan
