#pragma once

#include <optional>
#include <string>

#include "backends/Backend.h"

namespace drelvan {

// An FT232R in synchronous bit-bang mode: "ftdi" for the first one, "ftdi:SERIAL" for the one
// with that serial number; through libftdi1 on Linux, FTDI's D2XX driver on Windows. Its
// discovery lists the adapters on USB.
BackendEntry FtdiEntry();

// Why this build or this system cannot reach an FT232R at all (a Linux build without libftdi1, a
// Windows without FTDI's D2XX driver), or nothing when it can.
std::optional<std::string> FtdiUnavailable();

}  // namespace drelvan
