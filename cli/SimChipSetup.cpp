#include "cli/SimChipSetup.h"

#include "base/ChipDescription.h"
#include "base/DrelvanError.h"
#include "jobs/FileInput.h"

namespace drelvan::cli {

namespace {

// The chip's own settings, wherever it is wired.
void SetUpChip(const CliOptions& options, ChipModel& chip) {
  if (options.chip.simWriteMs) {
    ChipTiming timing;
    timing.writeCycleMs = *options.chip.simWriteMs;
    chip.SetTiming(timing);
  }
  for (const std::uint16_t address : options.chip.stuckBytes) chip.MakeStuck(address);
  if (options.chip.eepromIn) chip.LoadData(ReadEepromImage(*options.chip.eepromIn));
}

}  // namespace

void SetUpSimChip(const CliOptions& options, ChipModel& chip, VirtualPort& port) {
  // The simulated bench has the fourth wire; only --miso cts lets a job read it.
  port.cts = &chip;
  SetUpChip(options, chip);
}

void SetUpSimChip(const CliOptions& options, ChipModel& chip, SimFtdiBench& bench) {
  bench.device = &chip;
  bench.cts = &chip;
  bench.inversion = options.invert;
  SetUpChip(options, chip);
}

std::vector<std::uint8_t> ReadEepromImage(const std::string& path) {
  const FileBytes file = ReadFileBytes(path, EepromSize);
  if (!file.complete || file.bytes.size() != EepromSize) {
    throw DrelvanError(DisplayName(path) + " is " +
                       (file.complete ? std::to_string(file.bytes.size()) : "more than " + std::to_string(EepromSize)) +
                       " bytes; --eeprom-in takes the chip's whole " + std::to_string(EepromSize) + "-byte EEPROM");
  }
  return file.bytes;
}

}  // namespace drelvan::cli
