#pragma once

#include "backends/Backend.h"

namespace drelvan {

// "ftdi-sim": the FT232R back end over a test transport whose samples go into a simulated chip,
// its MISO on the adapter's CTS pin through the wiring the inversion names.
BackendEntry FtdiSimEntry();

}  // namespace drelvan
