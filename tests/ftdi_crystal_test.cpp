// The FT232R's sample rate on a known crystal: the link made by the back end asks the stream for
// one sample a phase, the open calibrates to it (within what USB carries) under each clock the
// adapter may have, and an adapter that does not reach it runs the job at the usual rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/Backend.h"
#include "backends/ftdi/FtdiBackend.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bitbang/BitBang.h"
#include "port/ftdi/FtdiCalibration.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/HexRecords.h"
#include "tests/support/TempFiles.h"
#include "sim/SimFtdiTransport.h"

namespace drelvan::test {
namespace {

// The ftdi back ends' way to a link, over a rig's simulated adapter: MakeLink asks the stream
// for the crystal's rate before the open, as for drelvan-cli.
class RigBackend : public Backend {
 public:
  explicit RigBackend(FtdiRig& rig) : rig_(rig) {}
  std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options) override {
    return MakeFtdiLink(rig_.stream, PortChoice(2), interrupt, options);
  }

 private:
  FtdiRig& rig_;
};

// The samples a second an open asks for: one sample a phase of the crystal, up to the cap.
double AskedRate(std::optional<double> crystalMhz) {
  if (!crystalMhz) return FtdiSampleRate;
  return std::min(1e3 / CrystalPhaseMs(At89s8252, *crystalMhz, 1'000'000'000), static_cast<double>(FtdiMostSampleRate));
}

const std::vector<std::uint8_t> Program = Counting(200, 7);

std::string ProgramHex() {
  std::vector<std::string> records;
  for (std::size_t at = 0; at < Program.size(); at += 16) {
    const auto end = Program.begin() + static_cast<std::ptrdiff_t>(std::min(Program.size(), at + 16));
    records.push_back(DataRecord(static_cast<std::uint16_t>(at),
                                 std::vector<std::uint8_t>(Program.begin() + static_cast<std::ptrdiff_t>(at), end)));
  }
  records.push_back(EndRecord);
  return Lines(records);
}

// A polled flash and its verify, as `--crystal` runs it; the error it ends with, if any.
std::string FlashAndVerify(ProgrammerLink& link, FtdiRig& rig, const std::string& hex) {
  return ErrorText([&] {
    FixedChooser chooser(hex);
    RunFlashHexJob(link, rig.log, chooser, nullptr, FlashOptions{.poll = true});
    EXPECT_TRUE(RunVerifyJob(link, AreaOf(At89s8252, Memory::Code),
                             ReadHexFileBytes(hex, AreaOf(At89s8252, Memory::Code))).Passed());
  });
}

TEST(FtdiCrystalRate, TheOpenCalibratesToTheCrystalsRateUnderEachClockAndTheJobMeetsTheChipsTimingInLessTime) {
  // 12 MHz asks 480 000 a second, capped at 400 000; 3 MHz asks 120 000, under the cap. However
  // the adapter turns the figure into samples the rate counted is at most the one asked and a
  // few per cent under it at most, the real clock no faster; the chip on that crystal sees no
  // phase too short, and the jobs take less time than at the usual 10 us phases.
  const std::string hex = WriteTempFile("ftdi-crystal.hex", ProgramHex());
  for (const NamedSimClock& clock : AdapterClocks) {
    double usualJobsMs = 0;
    for (const std::optional<double> crystalMhz : {std::optional<double>(), std::optional(12.0), std::optional(3.0)}) {
      SCOPED_TRACE(std::string(clock.name) + ", crystal " + std::to_string(crystalMhz.value_or(0)));
      FtdiRig usb;
      usb.bench.clock = clock.clock;
      if (crystalMhz) usb.chip.SetCrystalHz(*crystalMhz * 1e6);
      RigBackend backend(usb);
      InterruptRequest interrupt;
      const std::unique_ptr<ProgrammerLink> link = backend.MakeLink(interrupt, {.misoWired = true, .crystalMhz = crystalMhz});
      link->StartClock();
      EXPECT_EQ(FlashAndVerify(*link, usb, hex), "");
      EXPECT_TRUE(usb.chip.Violations().empty()) << usb.chip.Violations().front();
      const double wanted = AskedRate(crystalMhz);
      const double counted = usb.stream.SampleRate();
      const double real = usb.bench.sampleRate;
      EXPECT_LE(counted, wanted);
      EXPECT_GE(counted, (1 - FtdiRateBelow) * wanted);
      // Beyond the host clock's nanosecond at each end of the timed span (a tenth of a second).
      EXPECT_GE(counted, real * (1 - 2e-8));
      EXPECT_GE(real, 0.98 * counted);
      const FtdiCalibration& calibration = usb.stream.Calibration();
      EXPECT_NEAR(calibration.halvedRate / calibration.rate, 0.5, 0.5 * FtdiDoublingTolerance);
      EXPECT_FALSE(FasterRateRefused(calibration));
      // Each phase one sample: an instruction is 75 of them.
      EXPECT_NEAR(link->Abilities().instructionMs, 75 * 1e3 / wanted, 1e-9);
      // The jobs' time with their round trips: a crystal's polled writes are streamed, each with
      // reads that cover its cycle, so its stream may be the longer one; it never waits a round
      // trip a byte.
      const double jobsMs = static_cast<double>(usb.bench.streamsNs) / 1e6;
      if (!crystalMhz) {
        usualJobsMs = jobsMs;
      } else {
        EXPECT_LT(jobsMs, usualJobsMs);
      }
    }
  }
}

TEST(FtdiCrystalRate, AnAdapterShortOfTheCrystalsRateRunsAtTheUsualOneAndOneShortOfBothIsRefused) {
  // On a bus that carries 400 000 bytes a second (a busy hub) the clock is paced by USB at about
  // 197 000 samples a second whatever the figure: 400 000 cannot be calibrated, 100 000 can, and
  // the job runs at it, one sample a phase. An adapter paced by USB at 48 000 reaches neither.
  struct Case {
    const char* name;
    SimFtdiClock clock;
    double usbBytesPerSecond;
    std::optional<double> crystalMhz;
    bool fallsBack;
    bool refused;
  };
  const Case cases[] = {
      {"slow bus, crystal", SimFtdiClock::Nominal, 400'000, 12.0, true, false},
      {"slow bus, x16, crystal", SimFtdiClock::Times16, 400'000, 12.0, true, false},
      {"slow bus, no crystal", SimFtdiClock::Nominal, 400'000, std::nullopt, false, false},
      {"paced, crystal", SimFtdiClock::UsbPaced, FtdiUsbBytesPerSecond, 12.0, false, true},
  };
  const std::string hex = WriteTempFile("ftdi-fallback.hex", ProgramHex());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtdiRig usb;
    usb.bench.clock = c.clock;
    usb.bench.usbBytesPerSecond = c.usbBytesPerSecond;
    RigBackend backend(usb);
    InterruptRequest interrupt;
    const std::unique_ptr<ProgrammerLink> link = backend.MakeLink(interrupt, {.misoWired = true, .crystalMhz = c.crystalMhz});
    link->StartClock();
    const std::string says = FlashAndVerify(*link, usb, hex);
    if (c.refused) {
      EXPECT_EQ(says.rfind("COM2 not ready: FT232R: the adapter's sample rate does not follow its divisor (", 0), 0u) << says;
      EXPECT_TRUE(usb.chip.Frames().empty());
      EXPECT_EQ(usb.bench.closes, 1);
      continue;
    }
    EXPECT_EQ(says, "");
    EXPECT_TRUE(usb.chip.Violations().empty()) << usb.chip.Violations().front();
    EXPECT_LE(usb.stream.SampleRate(), static_cast<double>(FtdiSampleRate));
    EXPECT_GE(usb.stream.SampleRate(), (1 - FtdiRateBelow) * static_cast<double>(FtdiSampleRate));
    const FtdiCalibration& calibration = usb.stream.Calibration();
    EXPECT_EQ(calibration.fasterAsked, c.fallsBack ? static_cast<double>(FtdiMostSampleRate) : 0.0);
    const std::optional<std::string> told = FasterRateRefused(calibration);
    ASSERT_EQ(told.has_value(), c.fallsBack);
    if (!told) continue;
    EXPECT_EQ(told->rfind("FT232R: the 400000 samples a second asked for the crystal's phases were not reached, so the "
                          "open calibrated to ",
                          0),
              0u)
        << *told;
    EXPECT_NE(told->find(" instead (each phase one sample of 10."), std::string::npos) << *told;
    EXPECT_NE(told->find("paced by USB, not by its clock"), std::string::npos) << *told;
  }
}

TEST(FtdiCrystalRate, TheSimulatedClockRunsNoFasterThanUsbCarriesItsSamplesAndTheCalibrationSeesIt) {
  // A sample is a byte out and 64/62 of one in: at 1.216 MB/s (19 packets of 64 bytes a frame)
  // about 598 000 a second, whatever the figure. A rate wanted past that is refused as paced by
  // USB, not by the adapter's clock; 600 000 would not be, being within the calibration's 3 %
  // of the ceiling.
  SimFtdiBench bench;
  SimFtdiTransport transport(bench);
  const struct {
    int baud;
    double rate;
  } figures[] = {{200'000, 200'000}, {480'000, 480'000}, {590'000, 590'000}, {1'000'000, FtdiUsbSampleCeiling}, {3'000'000, FtdiUsbSampleCeiling}};
  for (const auto& f : figures) {
    transport.SetBaudRate(f.baud);
    EXPECT_NEAR(bench.sampleRate, f.rate, 1) << f.baud;
  }
  EXPECT_NEAR(FtdiUsbSampleCeiling, 598'349, 1);
  const std::string says = ErrorText([&] { CalibrateFtdi(transport, ftdi_pin::Txd, 700'000); });
  EXPECT_NE(says.find("paced by USB, not by its clock"), std::string::npos) << says;
  transport.Close();
}

}  // namespace
}  // namespace drelvan::test
