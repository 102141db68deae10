#pragma once

#include "cli/CliOptions.h"

namespace drelvan::cli {

// bridge-install: uploads the bundled bridge firmware through the board's bootloader on the
// port given (bridge:PORT or the port itself), verifies it, and says what it did. The exit status.
int InstallBridgeFirmware(const CliOptions& options);

}  // namespace drelvan::cli
