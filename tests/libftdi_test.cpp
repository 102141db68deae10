// The product's libftdi1 transport, through the distribution's libftdi1, against FT232R adapters
// emulated under it at the libusb level.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/JobHooks.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bitbang/BitBang.h"
#include "links/ftdi/FtdiLink.h"
#include "links/ftdi/FtdiPins.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "port/SerialLines.h"
#include "port/ftdi/FtdiCalibration.h"
#include "port/ftdi/FtdiSampleStream.h"
#include "port/ftdi/FtdiTransport.h"
#include "sim/ChipModel.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TempFiles.h"
#include "tests/usbemu/EmulatedFt232r.h"
#include "backends/ftdi/FtdiBackend.h"

namespace drelvan::test {
namespace {

using usbemu::EmulatedFt232r;
using usbemu::Ft232rClock;
using usbemu::Ft232rSetup;
using usbemu::UsbBus;

const std::string BlinkHex = std::string(DRELVAN_SOURCE_DIR) + "/examples/blink/blink.hex";

std::int64_t EmulatedNs() { return UsbBus::Get().NowNs(); }

// A chip on an emulated adapter, reached through libftdi1 as the FT232R back end reaches a real
// one, with the emulated time as the transport's clock.
struct EmulatedRig {
  ChipModel chip;
  EmulatedFt232r& adapter;
  FtdiSampleStream stream;
  FtdiPins pins{stream};
  FtdiLink com2;
  TextLines text;
  ProgressLog log{text};

  // With a crystal, the link as `--crystal` makes it: one sample a phase asked of the open,
  // polled writes streamed.
  EmulatedRig(Ft232rSetup setup, const std::string& openSerial = "", std::optional<double> crystalMhz = {})
      : adapter(Plug(std::move(setup), chip)),
        stream([openSerial] { return OpenLibFtdiTransport(openSerial, &EmulatedNs); }, "ftdi"),
        com2(pins, PortChoice(2), true, FtdiLinkPhaseMs(stream, At89s8252, crystalMhz), crystalMhz.has_value()) {
    if (crystalMhz) chip.SetCrystalHz(*crystalMhz * 1e6);
    pins.StartClock();
  }

 private:
  static EmulatedFt232r& Plug(Ft232rSetup setup, ChipModel& chip) {
    if (!setup.device) setup.device = &chip;
    if (!setup.cts) setup.cts = &chip;
    return UsbBus::Get().Plug(std::move(setup));
  }
};

class LibFtdi : public ::testing::Test {
 protected:
  void SetUp() override { UsbBus::Get().Reset(); }
  void TearDown() override { UsbBus::Get().Reset(); }
};

// The slowest the adapter's real clock may be under the rate the calibration counted. Each of
// its two streams starts at the next frame and has its last inputs back once the latency timer
// and a packet's place allow: their span may be off by that spread, and the calibration takes it
// shorter again by the transport's uncertainty at each end (the latency timer and a place), out
// of the streams' difference in length.
double SlowestRealClock(double counted, int latencyMs) {
  const double placeNs = static_cast<double>(UsbBus::FrameNs) / UsbBus::PacketsPerFrame;
  const double endNs = 1e6 * latencyMs + placeNs;
  const double offS = (static_cast<double>(UsbBus::FrameNs) + endNs + 2 * endNs) / 1e9;
  return counted * (1 - offS / (FtdiLongStreamS - FtdiShortStreamS));
}

Ft232rSetup Clocked(Ft232rClock clock, const std::string& serial = "EMU00001") {
  Ft232rSetup setup;
  setup.clock = clock;
  setup.serial = serial;
  return setup;
}

std::vector<std::uint8_t> BlinkBytes() {
  const AddressedBytes bytes = ReadHexFileBytes(BlinkHex, AreaOf(At89s8252, Memory::Code));
  std::vector<std::uint8_t> image(At89s8252.codeSize, 0xFF);
  for (const AddressedByte& byte : bytes) image[byte.address] = byte.value;
  return image;
}

std::vector<std::uint8_t> CodeOf(const ChipModel& chip) { return {chip.Code().begin(), chip.Code().end()}; }

struct JobCase {
  const char* name;
  std::function<void(EmulatedRig&)> run;
};

std::vector<JobCase> Jobs() {
  return {
      {"erase", [](EmulatedRig& rig) {
         rig.chip.LoadCode(BlinkBytes());
         RunEraseJob(rig.com2);
         EXPECT_EQ(CodeOf(rig.chip), std::vector<std::uint8_t>(At89s8252.codeSize, 0xFF));
       }},
      {"flash-hex", [](EmulatedRig& rig) {
         FixedChooser chooser(BlinkHex);
         RunFlashHexJob(rig.com2, rig.log, chooser);
         EXPECT_EQ(CodeOf(rig.chip), BlinkBytes());
       }},
      {"flash-bin", [](EmulatedRig& rig) {
         const std::vector<std::uint8_t> blink = BlinkBytes();
         const std::vector<std::uint8_t> image(blink.begin(), blink.begin() + 256);
         FixedChooser chooser(WriteTempFile("libftdi-blink.bin", std::string(image.begin(), image.end())));
         RunFlashBinJob(rig.com2, rig.log, chooser);
         EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.chip.Code().begin()));
       }},
      {"eeprom-write", [](EmulatedRig& rig) {
         const AddressedBytes bytes = ReadHexFileBytes(BlinkHex, AreaOf(At89s8252, Memory::Code));
         const AddressedBytes some(bytes.begin(), bytes.begin() + 64);
         RunEepromWriteJob(rig.com2, rig.log, some, FlashOptions{});
         for (const AddressedByte& byte : some) EXPECT_EQ(rig.chip.Data()[byte.address], byte.value) << byte.address;
       }},
      {"eeprom read", [](EmulatedRig& rig) {
         const std::vector<std::uint8_t> blink = BlinkBytes();
         const std::vector<std::uint8_t> image(blink.begin(), blink.begin() + At89s8252.eepromSize);
         rig.chip.LoadData(image);
         EXPECT_EQ(RunReadJob(rig.com2, AreaOf(At89s8252, Memory::Data)), image);
       }},
      {"lock", [](EmulatedRig& rig) {
         RunLockJob(rig.com2, 3);
         EXPECT_EQ(rig.chip.LockMode(), 3);
       }},
      {"flash-hex --poll", [](EmulatedRig& rig) {
         FixedChooser chooser(BlinkHex);
         FlashOptions options;
         options.poll = true;
         RunFlashHexJob(rig.com2, rig.log, chooser, nullptr, options);
         EXPECT_EQ(CodeOf(rig.chip), BlinkBytes());
       }},
      {"read", [](EmulatedRig& rig) {
         rig.chip.LoadCode(BlinkBytes());
         EXPECT_EQ(RunReadJob(rig.com2, AreaOf(At89s8252, Memory::Code)), BlinkBytes());
       }},
      {"verify", [](EmulatedRig& rig) {
         rig.chip.LoadCode(BlinkBytes());
         EXPECT_TRUE(RunVerifyJob(rig.com2, AreaOf(At89s8252, Memory::Code),
                                  ReadHexFileBytes(BlinkHex, AreaOf(At89s8252, Memory::Code))).Passed());
       }},
  };
}

TEST_F(LibFtdi, EveryJobRunsThroughTheDistributionsLibftdiUnderEachClockTheAdapterMayHaveAndNeverStalls) {
  // At the usual rate and at a 12 MHz crystal's (400 000 a second, where a clock at a quarter of
  // the baud rate falls back to the usual one): the RX FIFO fills in 0.64 ms at 400 000, so a
  // read that waited a frame for its resubmission would stall the clock mid-job.
  for (const std::optional<double> crystalMhz : {std::optional<double>(), std::optional(12.0)}) {
    for (const Ft232rClock clock : {Ft232rClock::Nominal, Ft232rClock::Times4, Ft232rClock::Times16, Ft232rClock::Quarter}) {
      for (const JobCase& job : Jobs()) {
        SCOPED_TRACE(std::string(usbemu::ClockName(clock)) + ", " + job.name + (crystalMhz ? ", crystal 12" : ""));
        UsbBus::Get().Reset();
        EmulatedRig rig(Clocked(clock), "", crystalMhz);
        job.run(rig);
        const usbemu::Ft232rRecord& seen = rig.adapter.Record();
        EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
        EXPECT_TRUE(seen.unknownRequests.empty()) << seen.unknownRequests.front();
        EXPECT_EQ(seen.opens, 1);
        EXPECT_EQ(seen.latencyMs, 1);
        EXPECT_EQ(seen.bitMode, 0) << "bit-bang mode left at the close";
        // The stream counted at most at the rate wanted and a few per cent under it at most; the
        // adapter's real clock no faster, and slower by no more than the measurement's margin.
        const double wanted = crystalMhz && clock != Ft232rClock::Quarter ? static_cast<double>(FtdiMostSampleRate)
                                                                          : static_cast<double>(FtdiSampleRate);
        const double real = rig.adapter.SampleRate();
        const double counted = rig.stream.SampleRate();
        EXPECT_LE(counted, wanted);
        EXPECT_GE(counted, (1 - FtdiRateBelow) * wanted);
        EXPECT_GE(counted, real);
        EXPECT_GE(real, SlowestRealClock(counted, seen.latencyMs));
        // Every sample the platform made reached the pins; the FIFOs were kept flowing.
        EXPECT_GE(seen.samples, rig.stream.SamplesSent());
        EXPECT_LE(seen.mostTxHeld, EmulatedFt232r::TxFifo);
        EXPECT_EQ(seen.stallsAtDivisor, 0) << "the job's stream stalled for " << seen.stalledNsAtDivisor << " ns";
      }
    }
  }
}

TEST_F(LibFtdi, ACrystalsJobRunsAtOneSampleAPhaseUnderEachClockOrAtTheUsualRateWhereTheDivisorsDoNotReachIt) {
  // The back end's link for --crystal asks its open for one sample a phase (12 MHz: 480 000 a
  // second, capped at 400 000; 3 MHz: 120 000), which the calibration reaches through libftdi1
  // under each clock; the adapter's FIFOs keep flowing, the chip on that crystal sees no phase
  // too short, and a polled flash with its verify takes a shorter stream than at 10 us phases.
  // A clock at a quarter of the baud rate would need 1.6 MBd for 400 000, between the divisors 1.5
  // (2 MBd) and 2 (1.5 MBd): the open falls back to the usual rate, says so, and the job runs.
  const struct {
    Ft232rClock clock;
    bool fallsBackAt12;
  } clocks[] = {{Ft232rClock::Nominal, false}, {Ft232rClock::Times4, false}, {Ft232rClock::Times16, false},
                {Ft232rClock::Quarter, true}};
  for (const auto& c : clocks) {
    double usualStreamMs = 0;
    for (const std::optional<double> crystalMhz : {std::optional<double>(), std::optional(12.0), std::optional(3.0)}) {
      SCOPED_TRACE(std::string(usbemu::ClockName(c.clock)) + ", crystal " + std::to_string(crystalMhz.value_or(0)));
      UsbBus::Get().Reset();
      ChipModel chip;
      if (crystalMhz) chip.SetCrystalHz(*crystalMhz * 1e6);
      Ft232rSetup setup = Clocked(c.clock);
      setup.device = &chip;
      setup.cts = &chip;
      EmulatedFt232r& adapter = UsbBus::Get().Plug(setup);
      const std::unique_ptr<FtdiBackend> backend = MakeFtdiBackend("ftdi", BackendSettings{}, &EmulatedNs);
      InterruptRequest interrupt;
      const std::unique_ptr<ProgrammerLink> link =
          backend->MakeLink(interrupt, {.misoWired = true, .crystalMhz = crystalMhz});
      link->StartClock();
      TextLines text;
      ProgressLog log(text);
      FixedChooser chooser(BlinkHex);
      RunFlashHexJob(*link, log, chooser, nullptr, FlashOptions{.poll = true});
      EXPECT_TRUE(RunVerifyJob(*link, AreaOf(At89s8252, Memory::Code),
                               ReadHexFileBytes(BlinkHex, AreaOf(At89s8252, Memory::Code))).Passed());
      EXPECT_EQ(CodeOf(chip), BlinkBytes());
      EXPECT_TRUE(chip.Violations().empty()) << chip.Violations().front();
      EXPECT_EQ(adapter.Record().stallsAtDivisor, 0) << "the job's stream stalled for "
                                                    << adapter.Record().stalledNsAtDivisor << " ns";
      const bool fallsBack = c.fallsBackAt12 && crystalMhz == 12.0;
      const double wanted =
          crystalMhz && !fallsBack
              ? std::min(1e3 / CrystalPhaseMs(At89s8252, *crystalMhz, 1'000'000'000),
                         static_cast<double>(FtdiMostSampleRate))
              : static_cast<double>(FtdiSampleRate);
      ASSERT_TRUE(backend->MeasuredSampleRate());
      const double counted = *backend->MeasuredSampleRate();
      EXPECT_LE(counted, wanted);
      EXPECT_GE(counted, (1 - FtdiRateBelow) * wanted);
      EXPECT_GE(counted, adapter.SampleRate());
      EXPECT_GE(adapter.SampleRate(), SlowestRealClock(counted, adapter.Record().latencyMs));
      const std::optional<std::string> fallback = backend->SampleRateFallback();
      ASSERT_EQ(fallback.has_value(), fallsBack) << fallback.value_or("");
      if (fallback) {
        EXPECT_NE(fallback->find("the 400000 samples a second asked for the crystal's phases were not reached"),
                  std::string::npos) << *fallback;
        EXPECT_NE(fallback->find("could not set its baud rate"), std::string::npos) << *fallback;
        continue;
      }
      const double streamMs = static_cast<double>(adapter.Record().samplesAtDivisor) * 1e3 / counted;
      if (!crystalMhz) {
        usualStreamMs = streamMs;
      } else {
        EXPECT_LT(streamMs, usualStreamMs);
      }
    }
  }
}

TEST_F(LibFtdi, TheAdapterClocksFromOneTransferIntoTheNextAndStandsOnlyWhereTheJobWaitsForInputs) {
  for (const JobCase& job : Jobs()) {
    SCOPED_TRACE(job.name);
    UsbBus::Get().Reset();
    EmulatedRig rig(Clocked(Ft232rClock::Nominal));
    job.run(rig);
    // The clock stands only where the job waits for its inputs (a look at its reads, the send
    // at its end), a round trip each time, and never between two transfers of samples: one
    // transfer after the other, the fixed-wait jobs stood about 0.7 ms for each of theirs. A
    // round trip: the last inputs wait for the latency timer, and the next write for the next
    // frame, its first packet for a place in it.
    const usbemu::Ft232rRecord& seen = rig.adapter.Record();
    const double roundTripNs = 1e6 * seen.latencyMs + UsbBus::FrameNs + 2.0 * UsbBus::FrameNs / UsbBus::PacketsPerFrame;
    const double looks = static_cast<double>(rig.stream.CollectionsAt().size()) + 1;
    EXPECT_LE(seen.standingNsAtDivisor, looks * roundTripNs)
        << rig.stream.Transfers() << " transfers, " << looks << " looks at the inputs";
    EXPECT_EQ(seen.stallsAtDivisor, 0) << seen.stalledNsAtDivisor << " ns";
  }
}

TEST_F(LibFtdi, AnAdapterPacedByUsbIsRefusedAtTheOpen) {
  EmulatedRig rig(Clocked(Ft232rClock::UsbPaced));
  const std::string says = ErrorText([&] { RunEraseJob(rig.com2); });
  EXPECT_EQ(says.rfind("COM2 not ready: FT232R: the adapter's sample rate does not follow its divisor (", 0), 0u) << says;
  EXPECT_TRUE(rig.chip.Frames().empty());
  EXPECT_EQ(rig.adapter.Record().bitMode, 0) << "bit-bang mode left at the close";
}

TEST_F(LibFtdi, TheBusCarriesNineteenPacketsAFrameSoAClockPastItsCeilingIsPacedByUsbAndRefused) {
  // A sample is a byte out and 64/62 of one in, and a frame carries 19 packets of 64 bytes, out
  // and in together: the clock keeps its own rate under that ceiling, with no stall while the
  // transport keeps the stream going, and at 3 MHz it waits for the bus, at about 598 000
  // whatever the divisor. A rate wanted past that is refused as paced by USB.
  EXPECT_NEAR(FtdiUsbBytesPerSecond, 19 * 64 * 1000.0, 1e-6);
  EXPECT_NEAR(FtdiUsbSampleCeiling, 598'349, 1);
  const EmulatedFt232r& adapter = UsbBus::Get().Plug(Clocked(Ft232rClock::Nominal));
  std::unique_ptr<FtdiTransport> transport = OpenLibFtdiTransport("", &EmulatedNs);
  const auto rateOf = [&](int baud) {
    transport->SetBaudRate(baud);
    std::int64_t took[2] = {};
    const std::size_t samples[2] = {31 * 1000, 31 * 5000};
    for (int i = 0; i < 2; ++i) {
      const std::int64_t start = EmulatedNs();
      EXPECT_EQ(transport->Write(std::vector<std::uint8_t>(samples[i], ftdi_pin::Txd)).size(), samples[i]);
      took[i] = EmulatedNs() - start;
    }
    return static_cast<double>(samples[1] - samples[0]) * 1e9 / static_cast<double>(took[1] - took[0]);
  };
  const struct {
    int baud;  // libftdi1 scales it by 4
    double clock;
    double carried;
    bool stalls;
  } cases[] = {{100'000, 400'000, 400'000, false}, {125'000, 500'000, 500'000, false},
               {750'000, 3'000'000, FtdiUsbSampleCeiling, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    const double rate = rateOf(c.baud);
    EXPECT_NEAR(adapter.SampleRate(), c.clock, 1);
    EXPECT_LE(rate, c.carried * 1.005);
    EXPECT_GE(rate, c.carried * 0.97);
    EXPECT_EQ(adapter.Record().stallsAtDivisor > 0, c.stalls) << adapter.Record().stalledNsAtDivisor << " ns";
  }
  const std::string says = ErrorText([&] { CalibrateFtdi(*transport, ftdi_pin::Txd, 700'000); });
  EXPECT_NE(says.find("paced by USB, not by its clock"), std::string::npos) << says;
  transport->Close();
  EXPECT_GE(adapter.Record().sampleRates.back(), 700'000) << "the divisors asked for were that fast";
}

TEST_F(LibFtdi, ATransfersSamplesStartAtTheNextFrameAndItsLastInputsComeBackWithinTheLatencyTimer) {
  // Full speed as FTDI documents it for the FT232R: a transfer submitted goes out from the next
  // 1 ms frame, and inputs short of a 62-byte packet wait for the latency timer (1 ms here). So
  // a write alone takes at least the wait for that frame and its samples, and at most a latency
  // period and a packet's place more; past about 598 000 a second, longer.
  const EmulatedFt232r& adapter = UsbBus::Get().Plug(Clocked(Ft232rClock::Nominal));
  std::unique_ptr<FtdiTransport> transport = OpenLibFtdiTransport("", &EmulatedNs);
  const struct {
    int baud;  // libftdi1 scales it by 4
    std::size_t samples;
  } cases[] = {{2'400, 1}, {2'400, 61}, {2'400, 62}, {25'000, 62}, {25'000, 4000}, {100'000, 20'000}, {100'000, 61}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.samples) + " samples");
    transport->SetBaudRate(c.baud);
    const double periodNs = 1e9 / adapter.SampleRate();
    for (int round = 0; round < 3; ++round) {
      const std::int64_t start = EmulatedNs();
      transport->Write(std::vector<std::uint8_t>(c.samples, ftdi_pin::Txd));
      const auto took = static_cast<double>(EmulatedNs() - start);
      const double frameWait = static_cast<double>(UsbBus::NextFrame(start) - start);
      const double clocking = static_cast<double>(c.samples - 1) * periodNs;
      EXPECT_GE(took, frameWait + clocking);
      EXPECT_LE(took, frameWait + clocking + 1e6 * adapter.Record().latencyMs + 3.0 * UsbBus::FrameNs / UsbBus::PacketsPerFrame);
    }
  }
  transport->Close();
}

TEST_F(LibFtdi, ATransferWhoseInputsStopShortIsNeverTakenAsWhole) {
  // 1000 samples at 9600 a second: their write is in the adapter by its 912th, and their inputs
  // come back a packet a millisecond. The inputs stop after the 950th: the adapter unplugged as
  // a read completes (that read whole, the host's next one refused, so that libftdi1's own read
  // would end with what it had as if complete), or silent on USB. Neither the calibration's
  // write nor a stream's transfer may give back inputs for samples whose inputs never came.
  const struct {
    const char* name;
    bool unplug;
    const char* says;
  } stops[] = {{"unplugged as a read completes", true, "FT232R: the adapter is gone (LIBUSB_ERROR_NO_DEVICE)"},
               {"silent", false, "FT232R: the adapter sent back fewer samples than were written"}};
  for (const auto& stop : stops) {
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(stop.name) + (streamed ? ", streamed" : ", written alone"));
      UsbBus::Get().Reset();
      Ft232rSetup setup = Clocked(Ft232rClock::Nominal);
      (stop.unplug ? setup.unplugAtInEndAfterSamples : setup.hangAfterSamples) = 950;
      const EmulatedFt232r& adapter = UsbBus::Get().Plug(setup);
      std::unique_ptr<FtdiTransport> transport = OpenLibFtdiTransport("", &EmulatedNs);
      transport->SetBaudRate(2'400);
      const std::vector<std::uint8_t> samples(1000, ftdi_pin::Txd);
      std::vector<std::uint8_t> inputs;
      const std::string says = ErrorText([&] {
        if (streamed) {
          transport->Start(samples);
          inputs = transport->Collect();
        } else {
          inputs = transport->Write(samples);
        }
      });
      EXPECT_EQ(says, stop.says);
      EXPECT_TRUE(inputs.empty()) << inputs.size() << " inputs given back";
      EXPECT_GE(adapter.Record().samplesAtDivisor, 950);
      EXPECT_LT(adapter.Record().samplesAtDivisor, 1000) << "every sample clocked: the case does not stop short";
      transport->Close();
    }
  }
}

TEST_F(LibFtdi, TheEmulatedAdapterDecodesTheDivisorAsLibftdiEncodesIt) {
  // Figures libftdi1 scales by 4 in bit-bang mode, then encodes as a divisor of 3 MBd in eighths.
  const struct {
    int baud;
    double samples;  // a second, one per baud
  } cases[] = {{25'000, 100'000}, {24'000, 96'000}, {750'000, 3'000'000}, {500'000, 2'000'000},
               {1'000, 4'000},    {33'333, 133'333}, {12'345, 49'380}};
  EmulatedFt232r& adapter = UsbBus::Get().Plug(Clocked(Ft232rClock::Nominal));
  std::unique_ptr<FtdiTransport> transport = OpenLibFtdiTransport("", &EmulatedNs);
  for (const auto& c : cases) {
    transport->SetBaudRate(c.baud);
    // libftdi1 picks the nearest divisor in eighths: within its step of the figure asked.
    EXPECT_NEAR(adapter.SampleRate(), c.samples, c.samples / 8 / (3e6 / c.samples)) << c.baud;
  }
  transport->Close();
  EXPECT_TRUE(adapter.Record().unknownRequests.empty());
}

TEST_F(LibFtdi, AnAdapterUnpluggedOrSilentMidJobEndsItAsALostConnectionWithinABoundedWait) {
  struct Case {
    const char* name;
    bool unplug;
    const char* says;
  };
  const Case cases[] = {
      {"unplugged", true, "COM2: connection lost (FT232R: the adapter is gone (LIBUSB_ERROR_NO_DEVICE))"},
      {"silent", false, "COM2: connection lost (FT232R: the adapter did not take a write in time)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UsbBus::Get().Reset();
    Ft232rSetup setup = Clocked(Ft232rClock::Quarter);
    (c.unplug ? setup.unplugAfterSamples : setup.hangAfterSamples) = 100'000;
    EmulatedRig rig(setup);
    FixedChooser chooser(BlinkHex);
    EXPECT_EQ(ErrorText([&] { RunFlashHexJob(rig.com2, rig.log, chooser); }), c.says);
    EXPECT_GE(rig.adapter.Record().samplesAtDivisor, 100'000);
    EXPECT_LT(rig.chip.CodeBytesWritten(), BlinkBytes().size());
    // Given up within the transfer's deadline and the close's own timeouts, not waited on for ever.
    EXPECT_LT(UsbBus::Get().NowNs(), 100'000 * 40'000LL + 30'000'000'000LL);
  }
}

TEST_F(LibFtdi, AnAdapterTheUserMayNotOpenIsNotReadyAndNothingMoves) {
  Ft232rSetup setup = Clocked(Ft232rClock::Nominal);
  setup.accessDenied = true;
  EmulatedRig rig(setup);
  EXPECT_EQ(ErrorText([&] { RunEraseJob(rig.com2); }), "COM2 not ready: FT232R: could not open it (usb_open() failed)");
  EXPECT_EQ(rig.adapter.Record().opens, 0);
  EXPECT_TRUE(rig.chip.Frames().empty());
}

TEST_F(LibFtdi, ASerialNumberChoosesItsAdapterAndNoneChoosesTheFirst) {
  ChipModel first, second;
  Ft232rSetup a = Clocked(Ft232rClock::Quarter, "EMU-A");
  Ft232rSetup b = Clocked(Ft232rClock::Quarter, "EMU-B");
  a.device = &first;
  a.cts = &first;
  b.device = &second;
  b.cts = &second;
  EmulatedFt232r& adapterA = UsbBus::Get().Plug(a);
  EmulatedFt232r& adapterB = UsbBus::Get().Plug(b);
  const struct {
    const char* port;
    ChipModel* chip;
  } cases[] = {{"ftdi:EMU-B", &second}, {"ftdi:EMU-A", &first}, {"ftdi", &first}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const std::size_t erasedBefore[2] = {first.ChipErases(), second.ChipErases()};
    const std::unique_ptr<FtdiBackend> backend = MakeFtdiBackend(c.port, BackendSettings{}, &EmulatedNs);
    InterruptRequest interrupt;
    const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt);
    RunEraseJob(*link);
    ASSERT_TRUE(backend->MeasuredSampleRate());
    EXPECT_LE(*backend->MeasuredSampleRate(), static_cast<double>(FtdiSampleRate));
    EXPECT_EQ(first.ChipErases() - erasedBefore[0], c.chip == &first ? 1u : 0u);
    EXPECT_EQ(second.ChipErases() - erasedBefore[1], c.chip == &second ? 1u : 0u);
  }
  EXPECT_EQ(adapterA.Record().opens, 2);
  EXPECT_EQ(adapterB.Record().opens, 1);
  const std::unique_ptr<FtdiBackend> missing = MakeFtdiBackend("ftdi:EMU-C", BackendSettings{}, &EmulatedNs);
  InterruptRequest interrupt;
  const std::unique_ptr<ProgrammerLink> link = missing->MakeLink(interrupt);
  EXPECT_EQ(ErrorText([&] { RunEraseJob(*link); }), "ftdi:EMU-C not ready: FT232R: could not open it (device not found)");
}

}  // namespace
}  // namespace drelvan::test
