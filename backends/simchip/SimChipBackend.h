#pragma once

#include "backends/Backend.h"

namespace drelvan {

// "sim": a simulated chip (the job's, or --sim-chip's) on a virtual serial port, its MISO on the
// port's CTS, on the real clock or the virtual one, with the fault its settings name.
BackendEntry SimChipEntry();

}  // namespace drelvan
