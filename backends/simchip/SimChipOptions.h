#pragma once

#include <cstdint>
#include <vector>

#include "backends/BackendOption.h"
#include "base/ChipDescription.h"
#include "sim/WiringFaults.h"

namespace drelvan {

// A fault the simulated back ends put on their port, for the tests and for users trying out
// what the program says when a port misbehaves.
struct SimFault {
  enum class Kind { None, Absent, Busy, Refuse, Unplug, NoBreak, FakeBreak } kind = Kind::None;
  long afterCalls = 0;  // for Unplug: line changes (sim) or transfers (ftdi-sim) that succeed
};

// What --sim-fault asks: the port's one fault, the code bytes whose writes do not take, and a
// fault in the wires to the chip (sim, ftdi-sim).
struct SimFaults {
  SimFault port;
  std::vector<std::uint16_t> stuck;
  WiringFault wiring = WiringFault::None;
};
// The --sim-fault words that name a wiring fault (no-supply, open:MISO, ...).
bool IsWiringFault(const std::string& value);

// --sim-fault KIND: the simulated back ends' faults; stuck:ADDR may be given once for each ADDR.
const BackendOption& SimFaultOption();
SimFaults ReadSimFaults(const BackendOptionValues& options);
// Refuses a stuck byte past the simulated chip's code, which would otherwise wrap.
void CheckStuckBytesFit(const SimFaults& faults, const ChipDescription& chip);

// --sim-chip NAME: the chip on the simulated port, as FindChip names it; the chip the job is for
// (the back end's settings) unless given.
const BackendOption& SimChipOption();
const ChipDescription& SimulatedChip(const BackendOptionValues& options, const ChipDescription& jobChip);

// --fast and --sim-line-us: the simulated serial port's clock and what its line changes cost.
const BackendOption& FastOption();
const BackendOption& SimLineUsOption();

}  // namespace drelvan
