#pragma once

// The FT232R back end: an 8 KB hex job timed by the sample stream's own length, and the USB
// transfers it takes; with the round trips, by the simulated host's clock, where a look at the
// inputs costs 1 ms on top of the samples and pipelined transfers follow each other with no gap.
#include <algorithm>
#include <string>
#include <vector>

#include "bench/BenchTable.h"
#include "bench/JobBench.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "sim/ChipModel.h"
#include "tests/support/FtdiRig.h"

namespace drelvan::bench {

inline constexpr double RoundTripMs = FtdiRoundTripMs;

inline std::string HexFile8192() {
  std::vector<std::string> lines;
  for (int i = 0; i < 512; ++i) {
    lines.push_back(test::DataRecord(static_cast<std::uint16_t>(i * 16), test::Counting(16, static_cast<std::uint8_t>(i * 3))));
  }
  lines.push_back(test::EndRecord);
  return test::Lines(lines);
}

// One job on the simulated adapter: how the chip is set, what the job does, the goal it has.
struct FtdiCase {
  const char* name;
  double writeCycleMs;
  bool flash;  // flash-hex; otherwise read-hex of the whole code memory
  bool poll;
  bool verify;
  const char* streamGoal;
  const char* transferGoal;
  const char* totalGoal;
};

inline void FtdiStream() {
  const std::string hex = test::WriteTempFile("bench-ftdi.hex", HexFile8192());
  const double waits = HexWaitsMs(8192);
  const FtdiCase cases[] = {
      {"FT232R 8 KB hex", 2.5, true, false, false, "<= 1.01", "< 1", "<= 1.005 x"},
      {"FT232R 8 KB hex --poll", 2.5, true, true, false, "-", "-", "-"},
      {"FT232R 8 KB hex --poll --verify, 1 ms cycle", 1.0, true, true, true, "-", "-", "<= 40 s"},
      {"FT232R read 8 KB", 2.5, false, false, false, "-", "-", "-"},
  };
  for (const FtdiCase& c : cases) {
    test::FtdiRig rig;
    ChipTiming timing;
    timing.writeCycleMs = c.writeCycleMs;
    rig.chip.SetTiming(timing);
    if (c.flash) {
      FixedChooser chooser(hex);
      FlashOptions options;
      options.poll = c.poll;
      RunFlashHexJob(rig.com2, rig.log, chooser, nullptr, options);
    } else {
      RunReadJob(rig.com2, AreaOf(At89s8252, Memory::Code));
    }
    if (c.verify && !RunVerifyJob(rig.com2, AreaOf(At89s8252, Memory::Code),
                                  ReadHexFileBytes(hex, AreaOf(At89s8252, Memory::Code))).Passed()) {
      std::fprintf(stderr, "bench: the verify failed\n");
    }
    if (!rig.chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", rig.chip.Violations().front().c_str());
    const double streamMs = static_cast<double>(rig.stream.Made()) * 1000.0 / rig.stream.SampleRate();
    // The flash's and the verify's together.
    const double transfers = static_cast<double>(rig.bench.allStreamWrites);
    const std::string name = c.name;
    if (c.flash) {
      Row(name + ": stream / waits", Format("%.4f (%.0f ms / ", streamMs / waits, streamMs) + Format("%.0f ms)", waits),
          c.streamGoal);
    }
    Row(name + ": USB transfers per byte", Format("%.3f (%.0f transfers)", transfers / 8192.0, transfers),
        c.transferGoal);
    const double instructions = static_cast<double>(rig.stream.CtsReadsAt().size()) / 8.0;
    if (instructions > 0) {
      // Every look at the answers is one round trip: the reads it covers came back in it.
      const double looks = static_cast<double>(rig.stream.CollectionsAt().size());
      Row(name + ": transfers per reading instruction", Format("%.3f (%.0f reads)", looks / instructions, instructions),
          "<= 1");
    }
    const double total = static_cast<double>(rig.bench.streamsNs) / 1e6;
    Row(name + ": with the round trips",
        c.flash ? Format("%.1f s (%.4f x the waits)", total / 1000.0, total / waits) : Format("%.1f s", total / 1000.0),
        c.totalGoal);
  }
}

// What polling costs on the FT232R against the fixed waits it replaces, at write cycles from
// the quick to the limit: the 8 KB hex job both ways, each counted as its samples and a round
// trip for each transfer.
inline void FtdiPolling() {
  const std::string hex = test::WriteTempFile("bench-ftdi-poll.hex", HexFile8192());
  const auto cost = [&hex](double cycleMs, bool poll, double& transfers) {
    test::FtdiRig rig;
    ChipTiming timing;
    timing.writeCycleMs = cycleMs;
    rig.chip.SetTiming(timing);
    FixedChooser chooser(hex);
    FlashOptions options;
    options.poll = poll;
    RunFlashHexJob(rig.com2, rig.log, chooser, nullptr, options);
    if (!rig.chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", rig.chip.Violations().front().c_str());
    transfers = static_cast<double>(rig.bench.streamWrites);
    return static_cast<double>(rig.bench.streamsNs) / 1e6;
  };
  for (const double cycleMs : {1.0, 2.5, 4.0, 4.5, 5.0}) {
    double fixedTransfers = 0, polledTransfers = 0;
    const double fixed = cost(cycleMs, false, fixedTransfers);
    const double polled = cost(cycleMs, true, polledTransfers);
    Row(Format("FT232R 8 KB hex --poll, %.1f ms cycle: polled / fixed", cycleMs),
        Format("%.4f (%+.2f ms)", polled / fixed, polled - fixed), "<= 1");
    Row(Format("FT232R 8 KB hex --poll, %.1f ms cycle: transfers per byte", cycleMs),
        Format("%.3f (%.0f; fixed ", polledTransfers / 8192.0, polledTransfers) + Format("%.0f)", fixedTransfers),
        "<= 1.1");
  }
}

// What the flash and its verify cannot go below on the FT232R at a phase of phaseMs: every
// phase, no time for a line change or a round trip, each poll's answer decided the moment the
// write cycle ends. A write up to its last rising edge is 73 phases, the read that answers done
// 24 more after its decision, a verify's read 75; each job enters in 200 ms and Programming
// Enable.
inline double FtdiFloorMs(double phaseMs, double cycleMs, double bytes) {
  return 2 * (200 + 75 * phaseMs) + bytes * (73 * phaseMs + cycleMs + 24 * phaseMs + 75 * phaseMs);
}

// The 8 KB hex file flashed with --poll and verified, as `--crystal 12` runs it on the FT232R,
// with the round trips: against the floor at the phase the adapter gives (one sample) and at the
// crystal's own.
inline void FtdiCrystal() {
  const std::string hex = test::WriteTempFile("bench-ftdi-crystal.hex", HexFile8192());
  const struct {
    double cycleMs;
    const char* goal;
  } cases[] = {{2.5, "<= 28 s"}, {1.0, "<= 15 s"}};
  for (const auto& c : cases) {
    test::FtdiRig rig;
    ChipTiming timing;
    timing.writeCycleMs = c.cycleMs;
    rig.chip.SetTiming(timing);
    // As the command line's link for --crystal 12: the adapter asked for one sample a phase,
    // polled writes streamed.
    FtdiLink link(rig.pins, PortChoice(2), true, FtdiLinkPhaseMs(rig.stream, At89s8252, 12.0), true);
    FixedChooser chooser(hex);
    FlashOptions options;
    options.poll = true;
    RunFlashHexJob(link, rig.log, chooser, nullptr, options);
    if (!RunVerifyJob(link, AreaOf(At89s8252, Memory::Code),
                      ReadHexFileBytes(hex, AreaOf(At89s8252, Memory::Code))).Passed()) {
      std::fprintf(stderr, "bench: the verify failed\n");
    }
    if (!rig.chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", rig.chip.Violations().front().c_str());
    const double ms = static_cast<double>(rig.bench.streamsNs) / 1e6;
    const double samplePhaseMs = std::max(CrystalPhaseMs(At89s8252, 12, 0), rig.stream.StepMs());
    const double floor = FtdiFloorMs(samplePhaseMs, c.cycleMs, 8192);
    const double crystalFloor = FtdiFloorMs(CrystalPhaseMs(At89s8252, 12, 0), c.cycleMs, 8192);
    Row(Format("FT232R 8 KB hex --poll --verify --crystal 12, %.1f ms cycle", c.cycleMs),
        Format("%.2f s (floor %.2f s, ", ms / 1000, floor / 1000) + Format("x %.3f; ", ms / floor) +
            Format("at 2.08 us phases %.2f s)", crystalFloor / 1000),
        c.goal);
  }
}

}  // namespace drelvan::bench
