#pragma once

#include "cli/CliOptions.h"

namespace drelvan::cli {

// bridge-install: uploads the bundled bridge firmware (or --firmware's) through the board's
// bootloader on the port given (bridge:PORT or the port itself), verifies it, waits for the new
// firmware's hello at --baud's rate, and says what it did and the firmware's version. The exit
// status.
int InstallBridgeFirmware(const CliOptions& options);

}  // namespace drelvan::cli
