#include "port/PortName.h"

namespace drelvan {

std::optional<int> ComNumber(std::string_view name) {
  if (name.size() != 4 || name.substr(0, 3) != "COM" || name[3] < '1' || name[3] > '9') return std::nullopt;
  return name[3] - '0';
}

std::optional<PortName> ParsePortName(std::string_view text) {
  PortName port;
  if (text == "sim") {
    port.kind = PortName::Kind::Simulator;
  } else if (const auto number = ComNumber(text)) {
    port.kind = PortName::Kind::Com;
    port.number = *number;
  } else if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos) {
    port.kind = PortName::Kind::DevicePath;
    port.devicePath = std::string(text);
  } else {
    return std::nullopt;
  }
  return port;
}

}  // namespace drelvan
