#pragma once

// The FT232R back end: an 8 KB hex job timed by the sample stream's own length, and the USB
// transfers it takes, each assumed to cost a 1 ms round trip on top.
#include <string>
#include <vector>

#include "bench/BenchTable.h"
#include "bench/JobBench.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"
#include "tests/support/FtdiRig.h"

namespace drelvan::bench {

inline constexpr double RoundTripMs = 1.0;

inline std::string HexFile8192() {
  std::vector<std::string> lines;
  for (int i = 0; i < 512; ++i) {
    lines.push_back(test::DataRecord(static_cast<std::uint16_t>(i * 16), test::Counting(16, static_cast<std::uint8_t>(i * 3))));
  }
  lines.push_back(test::EndRecord);
  return test::Lines(lines);
}

inline void FtdiStream() {
  const std::string hex = test::WriteTempFile("bench-ftdi.hex", HexFile8192());
  const double waits = HexWaitsMs(8192);
  for (const bool poll : {false, true}) {
    test::FtdiRig rig;
    FixedChooser chooser(hex);
    FlashOptions options;
    options.poll = poll;
    RunFlashHexJob(rig.lines, PortChoice(2), rig.log, chooser, nullptr, options);
    if (!rig.chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", rig.chip.Violations().front().c_str());
    const double streamMs = static_cast<double>(rig.platform.CounterValue()) * 1000.0 / FtdiSampleRate;
    const double transfers = static_cast<double>(rig.bench.writes);
    const char* name = poll ? "FT232R flash-hex 8192 bytes --poll" : "FT232R flash-hex 8192 bytes";
    Row(std::string(name) + ": stream / waits", Format("%.4f (%.0f ms / ", streamMs / waits, streamMs) + Format("%.0f ms)", waits),
        poll ? "-" : "<= 1.01");
    Row(std::string(name) + ": USB transfers per byte", Format("%.3f (%.0f transfers)", transfers / 8192.0, transfers),
        poll ? "-" : "< 1");
    const double total = streamMs + transfers * RoundTripMs;
    Row(std::string(name) + ": with 1 ms per transfer", Format("%.1f s (%.3f x the waits)", total / 1000.0, total / waits), "-");
  }
}

}  // namespace drelvan::bench
