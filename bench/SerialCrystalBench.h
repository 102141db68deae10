#pragma once

// The serial path at the chip's own speed: the clock phases from the crystal, on the virtual
// clock, with every line change costing what a motherboard UART's ioctl costs.
#include <cstdint>
#include <string>

#include "bench/BenchTable.h"
#include "bench/FtdiBench.h"
#include "bench/JobBench.h"
#include "jobs/AddressedBytes.h"
#include "jobs/FlashJobs.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bitbang/BitBang.h"
#include "links/bitbang/BitBangLink.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "port/SerialLines.h"
#include "sim/ChipModel.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"

namespace drelvan::bench {

// COM2 with the chip on it, a virtual clock that moves readingNs with each counter reading, and
// a link at the given phase.
struct SerialCrystalRig {
  SerialCrystalRig(std::int64_t readingNs, long lineNs, double phaseMs, double cycleMs)
      : clock(readingNs), link(lines, PortChoice(2), true, phaseMs) {
    VirtualPort& port = platform.AddPort("COM2", PortState::Free);
    port.device = &chip;
    port.cts = &chip;
    port.changeNs = lineNs;
    platform.RecordCalls(false);
    ChipTiming timing;
    timing.writeCycleMs = cycleMs;
    chip.SetTiming(timing);
    lines.StartTimer();
  }

  VirtualClock clock;
  SimPlatform platform{clock};
  ChipModel chip;
  InterruptRequest interrupt;
  SerialLines lines{platform, interrupt};
  BitBangLink link;
  TextLines text;
  ProgressLog log{text};
};

// What the flash and its verify cannot go below on the serial path: every phase and every line
// change, no time for reading the counter, and each poll's answer decided the moment the write
// cycle ends. A write, up to its last rising edge, is 73 phases and 74 changes; the read that
// answers done has 24 phases and 16 changes after its decision; a verify's read is 75 phases
// and 66 changes; each job enters in 200 ms and Programming Enable (75 and 75).
inline double SerialFloorMs(double phaseMs, double changeMs, double cycleMs, double bytes) {
  const double enter = 200 + 75 * phaseMs + 75 * changeMs;
  const double write = 73 * phaseMs + 74 * changeMs + cycleMs + 24 * phaseMs + 16 * changeMs;
  const double verify = 75 * phaseMs + 66 * changeMs;
  return 2 * enter + bytes * (write + verify);
}

inline void SerialCrystal() {
  const std::string hex = test::WriteTempFile("bench-crystal.hex", HexFile8192());
  constexpr double CycleMs = 2.5;
  constexpr long LineNs = 1000;
  const double crystalPhaseMs = CrystalPhaseMs(At89s8252, 12, 1'000'000'000);
  const struct {
    const char* name;
    std::int64_t readingNs;
    double phaseMs;
    const char* goal;
  } cases[] = {
      // This machine's counter reading (docs/performance.md): the figure a real UART would see.
      {"--crystal 12, 32 ns a reading", 32, crystalPhaseMs, "<= 27 s"},
      // drelvan-cli --fast: each reading moves the clock 1 us, and a wait ends on a whole us.
      {"--crystal 12, 1 us a reading (--fast)", 1000, crystalPhaseMs, "-"},
      {"0.01 ms phases, 32 ns a reading", 32, BitPhaseMs, "-"},
  };
  for (const auto& c : cases) {
    SerialCrystalRig rig(c.readingNs, LineNs, c.phaseMs, CycleMs);
    FixedChooser chooser(hex);
    FlashOptions options;
    options.poll = true;
    RunFlashHexJob(rig.link, rig.log, chooser, nullptr, options);
    if (!RunVerifyJob(rig.link, AreaOf(At89s8252, Memory::Code),
                      ReadHexFileBytes(hex, AreaOf(At89s8252, Memory::Code))).Passed()) {
      std::fprintf(stderr, "bench: the verify failed\n");
    }
    if (!rig.chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", rig.chip.Violations().front().c_str());
    const double ms = rig.lines.ElapsedMs();
    const double floor = SerialFloorMs(c.phaseMs, LineNs / 1e6, CycleMs, 8192);
    Row(std::string("serial 8 KB hex --poll --verify ") + c.name,
        Format("%.2f s (floor %.2f s, ", ms / 1000, floor / 1000) + Format("x %.3f)", ms / floor), c.goal);
  }
}

}  // namespace drelvan::bench
