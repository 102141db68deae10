#pragma once

// What the fourth wire saves, on the real clock: each polled write ends when the chip says so,
// and an erased chip's FF need not be written at all.
#include <string>
#include <vector>

#include "base/DrelvanError.h"
#include "bench/BenchTable.h"
#include "bench/JobBench.h"
#include "jobs/ByteWriter.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"

namespace drelvan::bench {

// A simulated chip on COM2 with the real clock, writing each byte in cycleMs.
struct TimedRig : test::SimRig {
  explicit TimedRig(double cycleMs) : SimRig({.realClock = true, .recordCalls = false}) {
    ChipTiming timing;
    timing.writeCycleMs = cycleMs;
    chip.SetTiming(timing);
  }
};

// 1024 bytes, one in ten of them not FF.
inline std::string SparseBinFile1024() {
  std::string image(1024, '\xFF');
  for (std::size_t i = 0; i < image.size(); i += 10) image[i] = static_cast<char>(i / 10);
  return image;
}

// The median of runs of work on a fresh rig, in ms. A timing fault the chip saw is reported: a
// figure of a job that broke the chip's rules would mean nothing.
template <class Work>
double MedianMs(int runs, double cycleMs, Work work) {
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    TimedRig rig(cycleMs);
    try {
      ms.push_back(TimeMs([&] { work(rig); }));
    } catch (const DrelvanError& error) {
      std::fprintf(stderr, "bench: a run failed: %s\n", error.what());
    }
    if (!rig.chip.Violations().empty()) {
      std::fprintf(stderr, "bench: the simulated chip saw %s\n", rig.chip.Violations().front().c_str());
    }
  }
  return ms.empty() ? 0 : Percentile(ms, 0.5);
}

inline void FourthWire() {
  const std::string hex = test::WriteTempFile("bench-poll.hex", HexFile1024());
  const auto flashHex = [&](const FlashOptions& options) {
    return [&hex, options](test::SimRig& rig) {
      FixedChooser chooser(hex);
      RunFlashHexJob(rig.com2, rig.log, chooser, nullptr, options);
    };
  };
  const double fixed = MedianMs(3, 2.5, flashHex({}));
  for (const double cycleMs : {2.5, 1.0}) {
    const double polled = MedianMs(3, cycleMs, flashHex({.poll = true}));
    Row(Format("flash-hex 1024 bytes --poll, write cycle %.1f ms: time / fixed", cycleMs),
        Format("%.3f (%.0f / ", polled / fixed, polled) + Format("%.0f ms)", fixed),
        cycleMs == 2.5 ? "<= 0.7" : "<= 0.45");
  }

  const std::string bin = test::WriteTempFile("bench-sparse.bin", SparseBinFile1024());
  const auto flashBin = [&bin](bool eraseFirst) {
    return [&bin, eraseFirst](test::SimRig& rig) {
      FixedChooser chooser(bin);
      if (eraseFirst) RunEraseJob(rig.com2);
      RunFlashBinJob(rig.com2, rig.log, chooser, nullptr, FlashOptions{.skipErased = eraseFirst});
    };
  };
  const double plain = MedianMs(3, 2.5, flashBin(false));
  const double erased = MedianMs(3, 2.5, flashBin(true));
  Row("flash-bin 1024 bytes, 10 % not FF, --erase: time / plain",
      Format("%.3f (%.0f / ", erased / plain, erased) + Format("%.0f ms)", plain), "<= 0.15");
}

}  // namespace drelvan::bench
