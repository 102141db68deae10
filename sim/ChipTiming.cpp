#include "sim/ChipTiming.h"

#include <string_view>

#include "base/ChipTable.h"

namespace drelvan {

namespace {

bool Named(const ChipDescription& chip, const ChipDescription& known) {
  return std::string_view(chip.name) == std::string_view(known.name);
}

// AT89S51 (2487D, its timing table in 2487C p. 21) and AT89S52 (1919D p. 28, Table 25-1): SCK
// high and low at least 8 tCLCL; tSWC at most 64 tCLCL + 400 us; tERASE at most 500 ms; MISO
// valid at most 32 ns after SCK falls; SCK low for 64 system clocks after RST rises, before it
// first goes high (1919D p. 27; 2487D p. 20).
ChipTiming At89s5xTiming() {
  ChipTiming timing;
  timing.minSckPhaseCycles = 8;
  timing.writeCycleMs = 0.4;
  timing.writeCycleCrystalPeriods = 64;
  timing.chipEraseMs = 500;
  timing.misoValidNs = 32;
  timing.sckLowAtReset = true;
  timing.sckLowAfterResetCycles = 64;
  return timing;
}

// AT89S53 (0787E): "typically less than 2.5 ms" a byte write and "about 16 ms" an erase, as the
// AT89S8252 (p. 19, p. 20). It has no timing table: its "less than 1/40 of the crystal
// frequency" (p. 20) is kept as the AT89S8252's 24 periods a phase (docs/chips.md), and MISO as
// the AT89S8252's model has it.
ChipTiming At89s53Timing() { return ChipTiming{}; }

}  // namespace

ChipTiming DatasheetTiming(const ChipDescription& chip) {
  if (Named(chip, At89s51) || Named(chip, At89s52)) return At89s5xTiming();
  if (Named(chip, At89s53)) return At89s53Timing();
  return ChipTiming{};
}

}  // namespace drelvan
