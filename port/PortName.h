#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drelvan {

// 1 for "COM1" ... 9 for "COM9"; nothing for any other text.
std::optional<int> ComNumber(std::string_view name);

// A port as a user names it: COM1..COM9, a device path ("/dev/ttyUSB0", "\\.\COM12"), or the
// simulated chip ("sim").
struct PortName {
  enum class Kind { Com, DevicePath, Simulator };
  Kind kind = Kind::Com;
  int number = 0;          // Com: 1..9
  std::string devicePath;  // DevicePath: as given
};

// Nothing when the text is none of the three.
std::optional<PortName> ParsePortName(std::string_view text);

}  // namespace drelvan
