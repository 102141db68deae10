#include "cli/SimChipSetup.h"

#include "base/ChipDescription.h"
#include "base/DrelvanError.h"
#include "jobs/ImageReader.h"
#include "jobs/MemoryArea.h"
#include "sim/ChipTitle.h"

namespace drelvan::cli {

void SetUpSimChip(const CliOptions& options, ChipModel& chip) {
  // Each option takes its whole array, as long as the chip's description has it.
  const ChipDescription& description = chip.Description();
  if (options.imageIn) {
    chip.LoadCode(ReadWholeAreaFile(*options.imageIn, AreaOf(description, Memory::Code), "--image-in", "memory"));
  }
  if (options.chip.simWriteMs) {
    ChipTiming timing = chip.Timing();
    timing.writeCycleMs = *options.chip.simWriteMs;
    timing.writeCycleCrystalPeriods = 0;  // the cycle asked, whatever the crystal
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
  if (options.chip.eepromIn) {
    if (description.eepromSize == 0) {
      throw DrelvanError("--eeprom-in: the simulated " + ChipTitle(description) + " has no EEPROM");
    }
    chip.LoadData(ReadWholeAreaFile(*options.chip.eepromIn, AreaOf(description, Memory::Data), "--eeprom-in", "EEPROM"));
  }
}

}  // namespace drelvan::cli
