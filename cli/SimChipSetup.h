#pragma once

#include <string>

#include "cli/CliOptions.h"
#include "sim/ChipModel.h"

namespace drelvan::cli {

// Gives the simulated chip what the options ask: its memory (--image-in), the write cycle or its
// spread, the stuck bytes, the EEPROM's content. The back end wires it to its port.
void SetUpSimChip(const CliOptions& options, ChipModel& chip);

}  // namespace drelvan::cli
