// How close the waits and the jobs come to the time they ask for, on the real clock.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "bench/BenchTable.h"
#include "bench/ChangedFlashBench.h"
#include "bench/FourthWireBench.h"
#include "bench/FtdiBench.h"
#include "bench/SerialCrystalBench.h"
#include "bench/ChipFamilyBench.h"
#include "base/InterruptedError.h"
#include "bench/JobBench.h"
#include "jobs/EraseJob.h"
#include "links/bitbang/BitBang.h"
#include "links/bitbang/SerialPins.h"
#include "jobs/FlashJobs.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "port/serial/PosixPlatform.h"
#include "protocol/Instructions.h"
#include "sim/SimPlatform.h"

namespace drelvan::bench {
namespace {

void DelayAccuracy() {
  PosixPlatform platform;  // only its counter: no port is opened
  SerialLines lines(platform);
  lines.StartTimer();
  const struct {
    double ms;
    int samples;
  } requests[] = {{0.01, 20000}, {0.1, 5000}, {1.0, 500}, {5.0, 100}};
  for (const auto& request : requests) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(request.samples));
    for (int i = 0; i < request.samples; ++i) {
      const auto start = std::chrono::steady_clock::now();
      lines.DelayMs(request.ms);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    Row(Format("DelayMs(%g) on the real clock, median / p99", request.ms),
        Format("%.3f / %.3f us", Percentile(us, 0.5), Percentile(us, 0.99)),
        request.ms == 0.01 ? "median <= 10.2 us" : "");
  }
}

// The floor under every job: WriteCodeByte with no port open is nothing but its 76 waits, so
// what it takes beyond 5.75 ms is the waits' own reading overhead and the machine's interruptions.
void WaitFloor() {
  PosixPlatform platform;
  SerialLines lines(platform);
  SerialPins pins(lines);
  lines.StartTimer();
  std::vector<double> us;
  for (int run = 0; run < 5; ++run) {
    const double ms = TimeMs([&] {
      for (int i = 0; i < 200; ++i) WriteCodeByte(pins, At89s8252, static_cast<std::uint16_t>(i), 0x55);
    });
    us.push_back((ms / 200 - 5.75) * 1000);
  }
  Row("WriteCodeByte, no port: time beyond its 5.75 ms of waits", Format("%.1f us per byte", Percentile(us, 0.5)),
      "");
}

// A simulated chip on COM2 with the real clock, as drelvan-demo has it.
struct RealRig : test::SimRig {
  RealRig() : SimRig({.realClock = true, .recordCalls = false}) {}
};

void JobOverhead() {
  std::vector<double> ratios;
  for (int run = 0; run < 5; ++run) {
    RealRig rig;
    ratios.push_back(TimeMs([&] { RunEraseJob(rig.com2); }) / EraseWaitsMs());
  }
  Row("erase job on the simulator: time / waits (median of 5)", Format("%.5f", Percentile(ratios, 0.5)), "<= 1.005");

  const std::string hex = test::WriteTempFile("bench.hex", HexFile1024());
  const std::string bin = test::WriteTempFile("bench.bin", BinFile1024());
  for (const bool isHex : {true, false}) {
    ratios.clear();
    for (int run = 0; run < 3; ++run) {
      RealRig rig;
      FixedChooser chooser(isHex ? hex : bin);
      const double ms = TimeMs([&] {
        if (isHex) {
          RunFlashHexJob(rig.com2, rig.log, chooser);
        } else {
          RunFlashBinJob(rig.com2, rig.log, chooser);
        }
      });
      ratios.push_back(ms / (isHex ? HexWaitsMs(1024) : BinWaitsMs(1024)));
    }
    Row(std::string(isHex ? "flash-hex" : "flash-bin") + " 1024 bytes on the simulator: time / waits (median of 3)",
        Format("%.5f", Percentile(ratios, 0.5)), "<= 1.005");
  }
}

// From a request made on another thread (as a window or a console handler makes it) at a random
// moment to the port closed: at most the step it fell into and that step's wait, and the release.
void StopLatency() {
  enum class Job { Erase, Hex, Bin };
  const std::string hex = test::WriteTempFile("stop.hex", HexFile1024());
  const std::string bin = test::WriteTempFile("stop.bin", BinFile1024());
  std::mt19937 random(7);
  const struct {
    Job job;
    const char* name;
    double fromMs, toMs;  // when the request comes after the job's start: the flash jobs' in their bytes
    const char* goal;
  } jobs[] = {{Job::Erase, "erase", 0, 215, "max <= 121 ms"},
              {Job::Hex, "flash-hex", 250, 500, "max <= 6 ms"},
              {Job::Bin, "flash-bin", 250, 500, "max <= 11 ms"}};
  for (const auto& job : jobs) {
    std::vector<double> ms;
    for (int run = 0; run < 10; ++run) {
      RealRig rig;
      FixedChooser chooser(job.job == Job::Hex ? hex : bin);
      const std::chrono::duration<double, std::milli> delay(
          std::uniform_real_distribution<double>(job.fromMs, job.toMs)(random));
      std::chrono::steady_clock::time_point asked;
      std::thread other([&] {
        std::this_thread::sleep_for(delay);
        asked = std::chrono::steady_clock::now();
        rig.lines.RequestInterrupt();
      });
      try {
        switch (job.job) {
          case Job::Erase: RunEraseJob(rig.com2); break;
          case Job::Hex: RunFlashHexJob(rig.com2, rig.log, chooser); break;
          case Job::Bin: RunFlashBinJob(rig.com2, rig.log, chooser); break;
        }
      } catch (const InterruptedError&) {
      }
      const auto closed = std::chrono::steady_clock::now();
      other.join();
      ms.push_back(std::chrono::duration<double, std::milli>(closed - asked).count());
    }
    Row(std::string(job.name) + ": request to port closed, median / max of 10",
        Format("%.2f / %.2f ms", Percentile(ms, 0.5), Percentile(ms, 1.0)), job.goal);
  }
}

void LogCost() {
  TextLines nearlyEmpty, nearlyFull;
  ProgressLog emptyLog(nearlyEmpty), fullLog(nearlyFull);
  const double empty = LogWorkPerByteNs(emptyLog, 2, 200000);
  const double full = LogWorkPerByteNs(fullLog, 260, 200000);
  Row("log work per byte, plain lines: 260 lines / 2 lines", Format("%.1f / %.1f ns", full, empty),
      "ratio near 1");
}

}  // namespace
}  // namespace drelvan::bench

int main(int argc, char** argv) {
  using namespace drelvan::bench;
  Header();
  // `drelvan_core_bench ftdi`: the FT232R's rows alone, which are counts and take seconds.
  if (argc > 1 && std::string(argv[1]) == "ftdi") {
    FtdiStream();
    FtdiPolling();
    FtdiCrystal();
    ChangedFlash();
    return 0;
  }
  // `drelvan_core_bench family`: the chip family's rows alone.
  if (argc > 1 && std::string(argv[1]) == "family") {
    ChipFamily();
    return 0;
  }
  DelayAccuracy();
  WaitFloor();
  LogCost();
  JobOverhead();
  StopLatency();
  FourthWire();
  FtdiStream();
  FtdiPolling();
  FtdiCrystal();
  ChipFamily();
  SerialCrystal();
  ChangedFlash();
  return 0;
}
