#pragma once

#include <optional>
#include <string_view>

namespace drelvan {

// 1 for "COM1" ... 9 for "COM9"; nothing for any other text.
std::optional<int> ComNumber(std::string_view name);

// A name holding / or a backslash: "/dev/ttyUSB0", "\\.\COM12".
bool IsDevicePath(std::string_view name);

// COMn (n from 1) or a device path (holding / or a backslash): what bridge:PORT takes.
bool IsSerialPortName(std::string_view name);

}  // namespace drelvan
