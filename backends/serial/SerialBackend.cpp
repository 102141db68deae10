#include "backends/serial/SerialBackend.h"

#include "backends/PlatformBackend.h"
#include "port/PortName.h"
#include "port/serial/SystemPlatform.h"

namespace drelvan {

namespace {

bool IsComName(std::string_view name) { return ComNumber(name).has_value(); }

std::unique_ptr<Backend> MakeComBackend(const std::string& name, const BackendSettings&) {
  return std::make_unique<PlatformBackend>(MakeSystemPlatform(), PortChoice(*ComNumber(name)));
}

std::unique_ptr<Backend> MakeDeviceBackend(const std::string& name, const BackendSettings&) {
  // The driver names its devices COMn: the platform takes COM1 for the path, and messages
  // show the path.
  return std::make_unique<PlatformBackend>(MakeDevicePlatform(name), PortChoice(1, name));
}

}  // namespace

BackendEntry SerialComEntry() {
  return {.names = "COM1..COM9", .recognises = &IsComName, .make = &MakeComBackend, .discover = &ListSerialPorts};
}

BackendEntry SerialDeviceEntry() {
  // The COM entry's discovery lists these ports already, by the names each takes.
  return {.names = "a device path",
          .recognises = &IsDevicePath,
          .make = &MakeDeviceBackend,
          .discover = nullptr,
          .fallback = true,
          .helpNames = "a device path such as /dev/ttyUSB0"};
}

}  // namespace drelvan
