#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backends/Backend.h"

namespace drelvan {

// bridge:PORT: an ATmega328P board running the bridge firmware on the serial port PORT
// (bridge:/dev/ttyACM0, bridge:COM5).
BackendEntry BridgeEntry();

// The serial port a board is on, for bridge-install, which also takes the port bare (a board's
// USB serial port is often COM10 or above): PORT of bridge:PORT, or a serial port's own name;
// nothing for any other name.
std::optional<std::string> BridgeBoardPort(std::string_view name);
// --baud: the rate of the board's firmware; nothing when not given.
std::optional<long> BridgeBaud(const BackendOptionValues& options);

}  // namespace drelvan
