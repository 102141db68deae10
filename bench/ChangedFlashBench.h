#pragma once

// The re-flash that writes only what changed (--changed): the 8 KB program on a chip that holds
// it with 164 bytes (2 %) different, on the FT232R's simulated adapter and on the serial path,
// each beside the floor of the same job on its link.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchTable.h"
#include "bench/FtdiBench.h"
#include "bench/SerialCrystalBench.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ChangedFlash.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "links/ftdi/FtdiLink.h"
#include "sim/ChipModel.h"

namespace drelvan::bench {

// Every 50th byte of the 8 KB file differs on the chip: 164 of 8192, 2 %.
inline constexpr std::size_t ChangedEvery = 50;

struct ChangedFlashCase {
  AddressedBytes file;
  std::vector<std::uint8_t> chipHolds;
  std::size_t changed = 0;
};

inline ChangedFlashCase ChangedFlashCase8192() {
  ChangedFlashCase c;
  c.file = ProgramBytes(ParseIntelHex(HexFile8192(), "8k.hex", AreaOf(At89s8252, Memory::Code)));
  for (const AddressedByte& byte : c.file) c.chipHolds.push_back(byte.value);
  for (std::size_t at = 0; at < c.chipHolds.size(); at += ChangedEvery) {
    c.chipHolds[at] ^= 0xA5;
    ++c.changed;
  }
  return c;
}

// What the job cannot go below at a clock phase of phaseMs with each line change costing
// changeMs: its entry (200 ms and Programming Enable, 75 phases and changes), every read of the
// file (75 phases, 66 changes), each written byte up to its last rising edge (73 phases, 74
// changes), its write cycle and the 24 phases and 16 changes of the read after the poll's
// decision that sees it over, the first byte's read back, and the verify's read of each
// written byte.
inline double ChangedFlashFloorMs(double phaseMs, double changeMs, double cycleMs, double bytes, double written) {
  const double read = 75 * phaseMs + 66 * changeMs;
  const double write = 73 * phaseMs + 74 * changeMs + cycleMs + 24 * phaseMs + 16 * changeMs;
  return 200 + 75 * (phaseMs + changeMs) + bytes * read + written * write + (1 + written) * read;
}

inline void ReportChanged(const std::string& what, double ms, double floorMs, const std::string& more,
                          const ChangedFlashResult& result, const ChipModel& chip, const char* goal) {
  if (!chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", chip.Violations().front().c_str());
  Row(what, Format("%.2f s (floor %.2f s, ", ms / 1000, floorMs / 1000) + Format("x %.3f; ", ms / floorMs) + more +
                Format("%.0f written)", static_cast<double>(result.written)),
      goal);
}

inline void ChangedFlash() {
  constexpr double CycleMs = 2.5;
  const ChangedFlashCase c = ChangedFlashCase8192();
  const auto bytes = static_cast<double>(c.file.size());
  const auto changed = static_cast<double>(c.changed);
  // The FT232R, with its round trips, from after the open (the calibration counted apart): as
  // --crystal 12 makes its link (one sample a phase, polled writes streamed), and at the usual
  // phase.
  for (const bool crystal : {true, false}) {
    test::FtdiRig rig;
    ChipTiming timing;
    timing.writeCycleMs = CycleMs;
    rig.chip.SetTiming(timing);
    rig.chip.LoadCode(c.chipHolds);
    const std::optional<double> crystalMhz = crystal ? std::optional<double>(12.0) : std::nullopt;
    FtdiLink link(rig.pins, PortChoice(2), true, FtdiLinkPhaseMs(rig.stream, At89s8252, crystalMhz), crystal);
    const ChangedFlashResult result = RunChangedFlashJob(link, rig.log, c.file);
    const double ms = static_cast<double>(rig.bench.streamsNs) / 1e6;
    if (result.written != c.changed) std::fprintf(stderr, "bench: %zu bytes written, not %zu\n", result.written, c.changed);
    if (crystal) {
      const double phaseMs = std::max(CrystalPhaseMs(At89s8252, 12, 0), rig.stream.StepMs());
      const double crystalFloor = ChangedFlashFloorMs(CrystalPhaseMs(At89s8252, 12, 0), 0, CycleMs, bytes, changed);
      ReportChanged("FT232R --changed 8 KB, 164 differ, --crystal 12, 2.5 ms", ms,
                    ChangedFlashFloorMs(phaseMs, 0, CycleMs, bytes, changed),
                    Format("at 2.08 us phases %.2f s; ", crystalFloor / 1000), result, rig.chip, "<= 3 s");
    } else {
      ReportChanged("FT232R --changed 8 KB, 164 differ, usual phase, 2.5 ms", ms,
                    ChangedFlashFloorMs(BitPhaseMs, 0, CycleMs, bytes, changed), "", result, rig.chip, "-");
    }
  }
  // The serial path at --crystal 12, each line change 1 us (a motherboard UART) and each counter
  // reading 32 ns, on the virtual clock.
  {
    constexpr long LineNs = 1000;
    const double phaseMs = CrystalPhaseMs(At89s8252, 12, 1'000'000'000);
    SerialCrystalRig rig(32, LineNs, phaseMs, CycleMs);
    rig.chip.LoadCode(c.chipHolds);
    const ChangedFlashResult result = RunChangedFlashJob(rig.link, rig.log, c.file);
    ReportChanged("serial --changed 8 KB, 164 differ, --crystal 12, 2.5 ms", rig.lines.ElapsedMs(),
                  ChangedFlashFloorMs(phaseMs, LineNs / 1e6, CycleMs, bytes, changed), "", result, rig.chip, "-");
  }
}

}  // namespace drelvan::bench
