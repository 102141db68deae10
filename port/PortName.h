#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drelvan {

// 1 for "COM1" ... 9 for "COM9"; nothing for any other text.
std::optional<int> ComNumber(std::string_view name);

// A port as a user names it: COM1..COM9, a device path ("/dev/ttyUSB0", "\\.\COM12"), the
// simulated chip ("sim"), an FT232R in synchronous bit-bang mode ("ftdi" for the first one,
// "ftdi:SERIAL" for the one with that serial number), or the same back end into the simulated
// chip ("ftdi-sim"), or a bridge board on a serial port ("bridge:COM5", "bridge:/dev/ttyACM0").
struct PortName {
  enum class Kind { Com, DevicePath, Simulator, Ftdi, FtdiSim, Bridge };
  Kind kind = Kind::Com;
  int number = 0;          // Com: 1..9
  std::string devicePath;  // DevicePath: as given
  std::string serial;      // Ftdi: the adapter's serial number; empty: the first one
  std::string bridgePort;  // Bridge: the serial port the board is on (bridge:PORT)

  bool IsFtdi() const { return kind == Kind::Ftdi || kind == Kind::FtdiSim; }
};

// Nothing when the text is none of these.
std::optional<PortName> ParsePortName(std::string_view text);
// COMn (n from 1) or a device path (holding / or a backslash): what bridge:PORT takes.
bool IsSerialPortName(std::string_view name);

}  // namespace drelvan
