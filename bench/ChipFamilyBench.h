#pragma once

// Each chip of the family flashed and verified on the two pin back ends, the serial path (the
// virtual clock, a line change costing a motherboard UART's 1 us) and the FT232R (the simulated
// adapter, with its round trips), each against that chip's floor on that back end: its write
// cycles and its instructions at the back end's own fastest phase, as docs/performance.md
// defines floors. The chips' models run on their datasheets' timing; the AT89S51/52 take their
// code a page an instruction.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ChipTable.h"
#include "bench/BenchTable.h"
#include "bench/FtdiBench.h"
#include "bench/JobBench.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "tests/support/ChipFamilyRigs.h"

namespace drelvan::bench {

// The first bytes of HexFile8192: 512 records of 16, or 256 for the AT89S51's 4 KB.
inline std::string HexFileOf(std::size_t bytes) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < bytes / 16; ++i) {
    lines.push_back(test::DataRecord(static_cast<std::uint16_t>(i * 16), test::Counting(16, static_cast<std::uint8_t>(i * 3))));
  }
  lines.push_back(test::EndRecord);
  return test::Lines(lines);
}

inline double EntryWaitMs(const ChipDescription& chip) {
  double ms = 0;
  for (const EntryStep& step : chip.programEntry) ms += step.thenWaitMs;
  return ms;
}

// What a flash with --poll and its verify cannot go below on a pin back end: every clock phase
// (phaseMs) and line change (changeMs; none on the FT232R, whose changes cost no sample of their
// own), no time for reading a clock or a round trip, and each poll's answer decided the moment
// the write cycle ends (cycleMs, the chip model's byte write cycle). A byte of an instruction is
// 25 phases and 25 changes out, 16 changes in. A byte write of L bytes is 25L - 2 phases and
// 25L - 1 changes to its last rising edge, the cycle, and the poll's read after its decision, 24
// phases and 16 changes; a verify's read 25L phases and 25(L - 1) + 16 changes. In page mode a
// page is 2 + 256 bytes to its last rising edge and 256 cycles, and its read 258 bytes, 256 of
// them in. Each job enters in its way's waits and Programming Enable.
inline double ChipFloorMs(const ChipDescription& chip, double phaseMs, double changeMs, double cycleMs, std::size_t bytes) {
  const auto length = static_cast<double>(chip.instructionLength);
  const double enter = EntryWaitMs(chip) + 25 * length * (phaseMs + changeMs);
  if (chip.pageSize > 0) {
    const double pageBytes = static_cast<double>(2 + chip.pageSize);
    const double pages = static_cast<double>(bytes / chip.pageSize);
    const double write = (25 * pageBytes - 2) * phaseMs + (25 * pageBytes - 1) * changeMs +
                         static_cast<double>(chip.pageSize) * cycleMs;
    const double verify = 25 * pageBytes * phaseMs + (2 * 25 + static_cast<double>(chip.pageSize) * 16) * changeMs;
    return 2 * enter + pages * (write + verify);
  }
  const double write = (25 * length - 2) * phaseMs + (25 * length - 1) * changeMs + cycleMs + 24 * phaseMs + 16 * changeMs;
  const double verify = 25 * length * phaseMs + (25 * (length - 1) + 16) * changeMs;
  return 2 * enter + static_cast<double>(bytes) * (write + verify);
}

struct FamilyCase {
  const ChipDescription* chip;
  std::size_t bytes;
  std::optional<double> crystalMhz;
  bool bytesOnly;  // the chip a byte at a time, as on a link without page mode
  const char* goal;
};

inline std::string FamilyName(const char* backEnd, const FamilyCase& c) {
  std::string name = std::string(backEnd) + " " + c.chip->name + " " + std::to_string(c.bytes / 1024) + " KB";
  name += c.crystalMhz ? " --crystal 12" : " no --crystal";
  if (c.bytesOnly) name += ", bytes";
  return name;
}

// The flash (--poll) and its verify on one rig; false with a line on stderr when the chip saw a
// violation or the verify failed.
template <class Rig>
void FlashAndVerify(Rig& rig, const FamilyCase& c, const std::string& hex) {
  const MemoryArea area = AreaOf(*c.chip, Memory::Code);
  const HexProgram program = ParseIntelHex(hex, "bench.hex", area);
  test::BytesOnlyLink bytesOnly(rig.link);
  ProgrammerLink& link = c.bytesOnly ? static_cast<ProgrammerLink&>(bytesOnly) : rig.link;
  FlashOptions options;
  options.poll = true;
  RunFlashHexJob(link, rig.log, program, nullptr, options);
  if (!RunVerifyJob(link, area, ProgramBytes(program)).Passed()) std::fprintf(stderr, "bench: the verify failed\n");
  if (!rig.chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", rig.chip.Violations().front().c_str());
}

inline void ChipFamily() {
  const FamilyCase cases[] = {
      {&At89s51, 4096, 12.0, false, "<= 1.1 x"}, {&At89s52, 8192, 12.0, false, "<= 1.1 x"},
      {&At89s53, 8192, 12.0, false, "<= 1.1 x"}, {&At89s52, 8192, std::nullopt, false, "-"},
      {&At89s52, 8192, 12.0, true, "-"},
  };
  constexpr std::int64_t ReadingNs = 32;  // this machine's counter reading, as SerialCrystal
  constexpr long LineNs = 1000;
  for (const FamilyCase& c : cases) {
    const std::string hex = HexFileOf(c.bytes);
    {
      test::SerialChipRig rig(*c.chip, c.crystalMhz, ReadingNs, LineNs);
      FlashAndVerify(rig, c, hex);
      const double ms = rig.lines.ElapsedMs();
      const double floor = ChipFloorMs(*c.chip, rig.link.PhaseMs(), LineNs / 1e6, rig.chip.WriteCycleMs(), c.bytes);
      Row(FamilyName("serial", c), Format("%.2f s (floor %.2f s, ", ms / 1000, floor / 1000) + Format("x %.3f)", ms / floor),
          "-");
    }
    {
      test::FtdiChipRig rig(*c.chip, c.crystalMhz);
      FlashAndVerify(rig, c, hex);
      const double ms = static_cast<double>(rig.bench.streamsNs) / 1e6;
      const double floor = ChipFloorMs(*c.chip, rig.link.PhaseMs(), 0, rig.chip.WriteCycleMs(), c.bytes);
      Row(FamilyName("FT232R", c), Format("%.2f s (floor %.2f s, ", ms / 1000, floor / 1000) + Format("x %.3f)", ms / floor),
          c.goal);
    }
  }
}

}  // namespace drelvan::bench
