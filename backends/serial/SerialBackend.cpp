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

bool IsDevicePath(std::string_view name) {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

std::unique_ptr<Backend> MakeDeviceBackend(const std::string& name, const BackendSettings&) {
  // The driver names its devices COMn: the platform takes COM1 for the path, and messages
  // show the path.
  return std::make_unique<PlatformBackend>(MakeDevicePlatform(name), PortChoice(1, name));
}

}  // namespace

BackendEntry SerialComEntry() { return {"COM1..COM9", &IsComName, &MakeComBackend, &ListSerialPorts}; }

BackendEntry SerialDeviceEntry() {
  // The COM entry's discovery lists these ports already, by the names each takes.
  return {"a device path", &IsDevicePath, &MakeDeviceBackend, nullptr, true};
}

}  // namespace drelvan
