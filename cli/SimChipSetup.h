#pragma once

#include <string>

#include "cli/CliOptions.h"
#include "sim/ChipModel.h"
#include "sim/SimFtdiTransport.h"
#include "sim/SimPlatform.h"

namespace drelvan::cli {

// Gives the simulated chip what the options ask: its MISO on the port's CTS, the write cycle,
// the stuck bytes, the EEPROM's content.
void SetUpSimChip(const CliOptions& options, ChipModel& chip, VirtualPort& port);
// The same behind the simulated FT232R: MISO on its CTS pin, through the wiring --invert names.
void SetUpSimChip(const CliOptions& options, ChipModel& chip, SimFtdiBench& bench);

// --eeprom-in: the chip's whole 2048-byte EEPROM.
std::vector<std::uint8_t> ReadEepromImage(const std::string& path);

}  // namespace drelvan::cli
