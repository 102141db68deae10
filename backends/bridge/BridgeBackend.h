#pragma once

#include "backends/Backend.h"

namespace drelvan {

// bridge:PORT: an ATmega328P board running the bridge firmware on the serial port PORT
// (bridge:/dev/ttyACM0, bridge:COM5).
BackendEntry BridgeEntry();

}  // namespace drelvan
