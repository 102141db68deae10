/*
 * Picks the platform class at compile time through one alias, so callers see only the Platform
 * interface.
 */
#include "port/serial/SystemPlatform.h"

#include <utility>

#if defined(_WIN32)
#include "port/serial/Win32Platform.h"
#else
#include "port/serial/PosixPlatform.h"
#endif

namespace drelvan {

#if defined(_WIN32)
using SystemPlatform = Win32Platform;
#else
using SystemPlatform = PosixPlatform;
#endif

std::unique_ptr<Platform> MakeSystemPlatform() { return std::make_unique<SystemPlatform>(); }

std::unique_ptr<Platform> MakeSystemPlatform(DeviceMap map) {
  return std::make_unique<SystemPlatform>(std::move(map));
}

std::unique_ptr<Platform> MakeDevicePlatform(const std::string& devicePath) {
  // The path is captured by copy because the map outlives this call. Names other than COM1 map to
  // an empty path, meaning no such device.
  return MakeSystemPlatform([devicePath](const std::string& device) {
    return device == "COM1" ? devicePath : std::string();
  });
}

}  // namespace drelvan
