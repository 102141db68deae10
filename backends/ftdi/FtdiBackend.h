#pragma once

#include "backends/Backend.h"

namespace drelvan {

// An FT232R in synchronous bit-bang mode through libftdi1: "ftdi" for the first one, "ftdi:SERIAL"
// for the one with that serial number. Its discovery lists the adapters on USB, in a build with
// libftdi1.
BackendEntry FtdiEntry();

}  // namespace drelvan
