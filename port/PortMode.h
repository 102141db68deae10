#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drelvan {

// "COM2:9600,N,8,1" for port 2: the only data format the system ever asks for.
std::string ModeString(int portNumber);
// "COM2" for port 2: the device part of the mode string, and how the port is named to the user.
std::string ComName(int portNumber);

// The data format part of a mode string, read the way the Windows mode parser reads it:
// "COMx:baud,parity,data,stop". Only what a POSIX port needs to be configured.
struct SerialFormat {
  int baud = 9600;
  char parity = 'N';  // N, E, O, M or S
  int dataBits = 8;
  int stopBits = 1;
};
std::optional<SerialFormat> ParseModeString(std::string_view mode);

}  // namespace drelvan
