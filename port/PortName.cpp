#include "port/PortName.h"

namespace drelvan {

std::optional<int> ComNumber(std::string_view name) {
  if (name.size() != 4 || name.substr(0, 3) != "COM" || name[3] < '1' || name[3] > '9') return std::nullopt;
  return name[3] - '0';
}

bool IsDevicePath(std::string_view name) {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

// A bridge board sits on a serial port: COMn or a device's path, never the simulator's or an
// adapter's name, which would be opened as a file of that name.
bool IsSerialPortName(std::string_view name) {
  if (IsDevicePath(name)) return true;
  // COMn with any n from 1: a USB serial port is often COM10 or above.
  if (name.size() < 4 || name.substr(0, 3) != "COM" || name[3] == '0') return false;
  return name.substr(3).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace drelvan
