#include "cli/SimChipSetup.h"

#include "base/ChipDescription.h"
#include "base/DrelvanError.h"
#include "cli/SimSummary.h"
#include "jobs/FileInput.h"

namespace drelvan::cli {

void SetUpSimChip(const CliOptions& options, ChipModel& chip) {
  if (options.imageIn) chip.LoadCode(ReadMemoryImage(*options.imageIn));
  if (options.chip.simWriteMs) {
    ChipTiming timing = chip.Timing();
    timing.writeCycleMs = *options.chip.simWriteMs;
    chip.SetTiming(timing);
  }
  if (options.chip.simWriteRange) {
    ChipTiming timing = chip.Timing();
    timing.writeCycleMinMs = options.chip.simWriteRange->minMs;
    timing.writeCycleMaxMs = options.chip.simWriteRange->maxMs;
    timing.writeCycleSeed = options.chip.simWriteRange->seed;
    chip.SetTiming(timing);
  }
  if (options.simCrystalMhz) chip.SetCrystalHz(*options.simCrystalMhz * 1e6);
  if (options.chip.eepromIn) chip.LoadData(ReadEepromImage(*options.chip.eepromIn));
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
