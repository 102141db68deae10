// The FT232R's calibration under each clock an adapter may have, on the simulated transport
// and through the distribution's libftdi1 on the emulated adapter, and what 8 KB cost through
// libftdi1 in emulated time. Figures, not pass or fail.
#include <cstdio>
#include <string>

#include "bench/BenchTable.h"
#include "bench/FtdiBench.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bitbang/BitBang.h"
#include "links/ftdi/FtdiLink.h"
#include "links/ftdi/FtdiPins.h"
#include "port/ftdi/FtdiCalibration.h"
#include "port/ftdi/FtdiSampleStream.h"
#include "sim/ChipModel.h"
#include "tests/support/FtdiRig.h"
#include "tests/usbemu/EmulatedFt232r.h"

namespace drelvan::bench {
namespace {

using usbemu::EmulatedFt232r;
using usbemu::Ft232rClock;
using usbemu::UsbBus;

std::int64_t EmulatedNs() { return UsbBus::Get().NowNs(); }

std::string Stalls(long count, std::int64_t ns) {
  return Format("%.0f, ", static_cast<double>(count)) + Format("%.3f ms", static_cast<double>(ns) / 1e6);
}

std::string Calibrated(const FtdiCalibration& c, double real) {
  char text[96];
  std::snprintf(text, sizeof text, "%.0f real, %.0f counted, baud %d", real, c.rate, c.baud);
  return text;
}

std::string Checks(const FtdiCalibration& c, double seconds) {
  char text[96];
  std::snprintf(text, sizeof text, "x%.3f halved, %zu tries, %.2f s", c.halvedRate / c.rate,
                c.measured.size(), seconds);
  return text;
}

// The rates an open is asked for: the usual one, and one sample a phase on a 12 MHz crystal
// (480 000 a second, capped at 400 000) and a 3 MHz one (120 000).
struct AskedRate {
  const char* suffix;  // of the row's name
  double phaseMs;      // the step the platform is asked for
};
const AskedRate AskedRates[] = {{"", BitPhaseMs},
                                {", --crystal 12", CrystalPhaseMs(At89s8252, 12, 1'000'000'000)},
                                {", --crystal 3", CrystalPhaseMs(At89s8252, 3, 1'000'000'000)}};

std::string RateGoal(const FtdiSampleStream& platform) {
  const double asked = platform.AskedSampleRate();
  return Format("%.0f..", (1 - FtdiRateBelow) * asked) + Format("%.0f counted", asked);
}

std::string CalibratedAt(const FtdiSampleStream& platform, double real) {
  const FtdiCalibration& c = platform.Calibration();
  return Calibrated(c, real) + (c.fasterRefused.empty() ? "" : Format(" (%.0f not reached)", c.fasterAsked));
}

void SimulatedCalibration() {
  const struct {
    const char* name;
    SimFtdiClock clock;
  } clocks[] = {{"nominal", SimFtdiClock::Nominal}, {"x4", SimFtdiClock::Times4}, {"x16", SimFtdiClock::Times16},
                {"slower (0.6)", SimFtdiClock::Slower}, {"USB-paced", SimFtdiClock::UsbPaced}};
  for (const auto& clock : clocks) {
    for (const AskedRate& rate : AskedRates) {
      test::FtdiRig rig;
      rig.bench.clock = clock.clock;
      rig.stream.PreferStepMs(rate.phaseMs);
      const bool open = rig.pins.Open();
      const std::string name = std::string("FT232R simulated, ") + clock.name + rate.suffix;
      if (!open) {
        Row(name + ": samples a second", "refused", "refused if paced");
        continue;
      }
      const FtdiCalibration& c = rig.stream.Calibration();
      Row(name + ": samples a second", CalibratedAt(rig.stream, rig.bench.sampleRate), RateGoal(rig.stream));
      Row(name + ": calibration", Checks(c, static_cast<double>(rig.bench.hostNs) / 1e9), "x0.5 +-5 %");
      rig.pins.Close();
    }
  }
}

// A chip on an emulated adapter through libftdi1.
struct EmulatedBench {
  ChipModel chip;
  EmulatedFt232r& adapter;
  FtdiSampleStream stream{[] { return OpenLibFtdiTransport("", &EmulatedNs); }, "ftdi"};
  FtdiPins pins{stream};
  FtdiLink com2{pins, PortChoice(2)};
  TextLines text;
  ProgressLog log{text};

  explicit EmulatedBench(Ft232rClock clock) : adapter(Plug(clock, chip)) { pins.StartClock(); }

 private:
  static EmulatedFt232r& Plug(Ft232rClock clock, ChipModel& chip) {
    UsbBus::Get().Reset();
    usbemu::Ft232rSetup setup;
    setup.clock = clock;
    setup.device = &chip;
    setup.cts = &chip;
    return UsbBus::Get().Plug(setup);
  }
};

void EmulatedCalibration() {
  for (const Ft232rClock clock : {Ft232rClock::Nominal, Ft232rClock::Times4, Ft232rClock::Times16,
                                  Ft232rClock::Quarter, Ft232rClock::UsbPaced}) {
    for (const AskedRate& rate : AskedRates) {
      EmulatedBench bench(clock);
      bench.stream.PreferStepMs(rate.phaseMs);
      const bool open = bench.pins.Open();
      const std::string name = std::string("FT232R via libftdi1, emulated ") + usbemu::ClockName(clock) + rate.suffix;
      if (!open) {
        Row(name + ": samples a second", "refused", "refused if paced");
        continue;
      }
      const FtdiCalibration& c = bench.stream.Calibration();
      Row(name + ": samples a second", CalibratedAt(bench.stream, bench.adapter.SampleRate()),
          RateGoal(bench.stream));
      Row(name + ": calibration", Checks(c, static_cast<double>(UsbBus::Get().NowNs()) / 1e9), "x0.5 +-5 %");
      bench.pins.Close();
    }
  }
}

void EmulatedThroughput() {
  const std::string hex = test::WriteTempFile("bench-libftdi.hex", HexFile8192());
  const struct {
    const char* name;
    bool flash;
    bool poll;
  } jobs[] = {{"8 KB hex", true, false}, {"8 KB hex --poll", true, true}, {"read 8 KB", false, false}};
  for (const auto& job : jobs) {
    EmulatedBench bench(Ft232rClock::Nominal);
    const std::int64_t start = UsbBus::Get().NowNs();
    if (job.flash) {
      FixedChooser chooser(hex);
      FlashOptions options;
      options.poll = job.poll;
      RunFlashHexJob(bench.com2, bench.log, chooser, nullptr, options);
    } else {
      RunReadJob(bench.com2, AreaOf(At89s8252, Memory::Code));
    }
    const double seconds = static_cast<double>(UsbBus::Get().NowNs() - start) / 1e9;
    const usbemu::Ft232rRecord& seen = bench.adapter.Record();
    const std::string name = std::string("FT232R via libftdi1, emulated: ") + job.name;
    if (!bench.chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", bench.chip.Violations().front().c_str());
    const double streamS = static_cast<double>(bench.stream.Made()) / bench.stream.SampleRate();
    Row(name + ": emulated time", Format("%.2f s (%.0f bytes/s)", seconds, 8192 / seconds), "");
    Row(name + ": time / its samples' own", Format("%.4f (%.2f s of samples)", seconds / streamS, streamS), "");
    Row(name + ": USB transfers out / in", Format("%.0f / %.0f", static_cast<double>(seen.outTransfers),
                                                 static_cast<double>(seen.inTransfers)), "");
    Row(name + ": stalls in the stream", Stalls(seen.stallsAtDivisor, seen.stalledNsAtDivisor), "0");
  }
}

// blink.hex and 8 KB flashed with --poll and verified, as `--crystal 12` runs them through
// libftdi1 (one sample a phase, 400 000 a second asked): per job, the rate the open counted
// against the adapter's real clock, the stream's samples against the emulated time it took from
// the calibration's end to the close, and the stalls.
void EmulatedCrystal() {
  const struct {
    const char* name;
    std::string hex;
  } files[] = {{"blink.hex", std::string(DRELVAN_SOURCE_DIR) + "/examples/blink/blink.hex"},
               {"8 KB hex", test::WriteTempFile("bench-libftdi-crystal.hex", HexFile8192())}};
  for (const auto& file : files) {
    EmulatedBench bench(Ft232rClock::Nominal);
    bench.chip.SetCrystalHz(12e6);
    FtdiLink link(bench.pins, PortChoice(2), true, FtdiLinkPhaseMs(bench.stream, At89s8252, 12.0), true);
    for (const bool flash : {true, false}) {
      const std::int64_t start = UsbBus::Get().NowNs();
      const std::int64_t made = bench.stream.Made();
      const long stalls = bench.adapter.Record().stalls;
      const std::int64_t stalledNs = bench.adapter.Record().stalledNs;
      if (flash) {
        FixedChooser chooser(file.hex);
        RunFlashHexJob(link, bench.log, chooser, nullptr, FlashOptions{.poll = true});
      } else if (!RunVerifyJob(link, AreaOf(At89s8252, Memory::Code),
                               ReadHexFileBytes(file.hex, AreaOf(At89s8252, Memory::Code))).Passed()) {
        std::fprintf(stderr, "bench: the verify failed\n");
      }
      if (!bench.chip.Violations().empty()) std::fprintf(stderr, "bench: the chip saw %s\n", bench.chip.Violations().front().c_str());
      const usbemu::Ft232rRecord& seen = bench.adapter.Record();
      const std::int64_t end = UsbBus::Get().NowNs();
      const double real = bench.adapter.SampleRate();
      const double counted = bench.stream.SampleRate();
      const auto samples = static_cast<double>(bench.stream.Made() - made);
      const double streamMs = static_cast<double>(end - seen.divisorSetNs) / 1e6;
      const std::string name =
          std::string("FT232R via libftdi1, emulated, --crystal 12: ") + file.name + (flash ? " --poll" : " verify");
      Row(name + ": samples a second", Format("%.0f counted, ", counted) + Format("%.0f real (x%.4f)", real, counted / real),
          ">= 1, <= 1.028");
      Row(name + ": samples / stream's time", Format("%.4f (%.0f samples, ", samples * 1e3 / real / streamMs, samples) +
                                                  Format("%.1f ms at the real clock / ", samples * 1e3 / real) +
                                                  Format("%.1f ms)", streamMs),
          "");
      Row(name + ": whole job, its open included", Format("%.2f s", static_cast<double>(end - start) / 1e9), "");
      Row(name + ": stalls in the stream", Stalls(seen.stallsAtDivisor, seen.stalledNsAtDivisor), "0");
      Row(name + ": stalls in its calibration",
          Stalls(seen.stalls - stalls - seen.stallsAtDivisor, seen.stalledNs - stalledNs - seen.stalledNsAtDivisor), "");
    }
  }
}

}  // namespace
}  // namespace drelvan::bench

int main() {
  using namespace drelvan::bench;
  Header();
  SimulatedCalibration();
  EmulatedCalibration();
  EmulatedThroughput();
  EmulatedCrystal();
  return 0;
}
