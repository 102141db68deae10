#pragma once

#include "backends/Backend.h"

namespace drelvan {

// The system's serial ports by their COM names: COM1..COM9 (/dev/ttyS0.. on Linux, \\.\COM1.. on
// Windows). Its discovery lists every serial port of the system.
BackendEntry SerialComEntry();
// A serial port by its device path: "/dev/ttyUSB0", "\\.\COM12".
BackendEntry SerialDeviceEntry();

}  // namespace drelvan
