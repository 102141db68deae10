#pragma once

#include <cstdint>

#include "base/ChipDescription.h"

namespace drelvan {

// The datasheet figures a simulated chip holds a job to. They are the model's own, apart from
// the program's waits (base/ChipDescription.h), which they check. A default timing is the
// AT89S8252's (datasheet 0401G); DatasheetTiming gives each chip its own.
struct ChipTiming {
  // The crystal on the target board; 12 MHz is the usual one.
  double crystalHz = 12e6;
  // The shortest SCK high and SCK low, each in crystal periods. The AT89S8252's timing table asks
  // 24 (2 us at 12 MHz); the text's "below 1/40 of the crystal frequency" is the looser figure.
  double minSckPhaseCycles = 24;
  // Self-timed byte write: writeCycleMs plus writeCycleCrystalPeriods crystal periods. The
  // AT89S8252's "typically takes less than 2.5 ms at 5V" has no maximum and no crystal part; the
  // AT89S51/52's tSWC is at most 64 tCLCL + 400 us. A cycle set on its own (a test's, or
  // --sim-write-ms) sets the crystal part to 0.
  double writeCycleMs = 2.5;
  double writeCycleCrystalPeriods = 0;
  // Nor any range: a chip whose cycle varies from write to write takes each write's (byte or
  // lock bits) from a uniform spread between these instead, drawn in turn from the seed, so that
  // a run is repeated exactly. Both 0: every write takes the fixed cycle.
  double writeCycleMinMs = 0;
  double writeCycleMaxMs = 0;
  std::uint64_t writeCycleSeed = 1;
  bool WriteCycleVaries() const { return writeCycleMaxMs > 0; }
  // The fixed cycle on this crystal.
  double FixedWriteCycleMs() const { return writeCycleMs + writeCycleCrystalPeriods * 1000.0 / crystalHz; }
  // Chip Erase in serial mode takes about 16 ms on the AT89S8252; reads answer 00 while it runs.
  double chipEraseMs = 16;
  // From the falling SCK edge to MISO valid. The AT89S8252's datasheet leaves the figure open;
  // any value in tens of nanoseconds is far inside the 0.01 ms the program leaves before it reads.
  double misoValidNs = 50;
  // The entry's rule, where the datasheet gives one (the AT89S51/52): SCK low when RST rises,
  // and low for this many crystal periods after it before it first rises.
  bool sckLowAtReset = false;
  double sckLowAfterResetCycles = 0;
};

// The timing of this chip's datasheet, taking the worst case where a figure is a maximum so
// that the program's waits are checked against it: the AT89S8252's (ChipTiming{}), the AT89S51
// and AT89S52's, or the AT89S53's. A chip of no other name gets the AT89S8252's.
ChipTiming DatasheetTiming(const ChipDescription& chip);

}  // namespace drelvan
