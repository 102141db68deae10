#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/ByteWriter.h"
#include "jobs/MemoryArea.h"
#include "port/ftdi/FtdiCalibration.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/ReadJobs.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One job run the same way on any lines.
struct JobCase {
  const char* name;
  std::function<void(ProgrammerLink&, ProgressLog&, ChipModel&)> run;
};

const Bytes Program = SpreadBytes(300);

std::vector<JobCase> Jobs() {
  const std::string hex = WriteTempFile("ftdi-job.hex", HexFileOf(Program));
  const std::string bin = WriteTempFile("ftdi-job.bin", std::string(Program.begin(), Program.end()));
  return {
      {"erase", [](ProgrammerLink& link, ProgressLog&, ChipModel& chip) {
         chip.LoadCode(Program);
         RunEraseJob(link);
       }},
      {"flash-hex", [hex](ProgrammerLink& link, ProgressLog& log, ChipModel&) {
         FixedChooser chooser(hex);
         RunFlashHexJob(link, log, chooser);
       }},
      {"flash-bin", [bin](ProgrammerLink& link, ProgressLog& log, ChipModel&) {
         FixedChooser chooser(bin);
         RunFlashBinJob(link, log, chooser);
       }},
      {"flash-hex --poll", [hex](ProgrammerLink& link, ProgressLog& log, ChipModel&) {
         FixedChooser chooser(hex);
         FlashOptions options;
         options.poll = true;
         RunFlashHexJob(link, log, chooser, nullptr, options);
       }},
      {"read", [](ProgrammerLink& link, ProgressLog&, ChipModel& chip) {
         chip.LoadCode(Program);
         EXPECT_EQ(Bytes(RunReadJob(link, AreaOf(At89s8252, Memory::Code))),
                   Bytes(chip.Code().begin(), chip.Code().end()));
       }},
      {"verify", [hex](ProgrammerLink& link, ProgressLog&, ChipModel& chip) {
         chip.LoadCode(Program);
         EXPECT_TRUE(RunVerifyJob(link, AreaOf(At89s8252, Memory::Code),
                                  ReadHexFileBytes(hex, AreaOf(At89s8252, Memory::Code))).Passed());
       }},
  };
}

// The instructions the chip received, or only its writes (a poll reads where its back end pays).
std::vector<ChipModel::Frame> InstructionsOf(const ChipModel& chip, bool writesOnly) {
  std::vector<ChipModel::Frame> frames;
  for (const auto& frame : chip.Frames()) {
    if (!writesOnly || (frame[0] & 0x07) == 0x02) frames.push_back(frame);
  }
  return frames;
}

TEST(FtdiBackEnd, EveryJobGivesTheChipWhatTheSerialPathGivesIt) {
  for (const JobCase& job : Jobs()) {
    SCOPED_TRACE(job.name);
    SimRig serial;
    job.run(serial.com2, serial.log, serial.chip);
    FtdiRig usb;
    job.run(usb.com2, usb.log, usb.chip);

    const bool polled = std::string(job.name).find("--poll") != std::string::npos;
    EXPECT_EQ(InstructionsOf(usb.chip, polled), InstructionsOf(serial.chip, polled));
    EXPECT_EQ(usb.chip.Code(), serial.chip.Code());
    EXPECT_TRUE(usb.chip.Violations().empty()) << usb.chip.Violations().front();
    EXPECT_FALSE(usb.chip.Frames().empty());
    EXPECT_EQ(usb.text.Rows(), serial.text.Rows());
    // Opened once, closed once, everything queued sent.
    EXPECT_EQ(usb.bench.opens, 1);
    EXPECT_EQ(usb.bench.closes, 1);
    EXPECT_EQ(usb.stream.SamplesSent(), usb.stream.Made());
  }
}

// The instructions of one kind the chip received: reads of code memory, or writes.
std::size_t FramesOf(const ChipModel& chip, std::uint8_t low3) {
  return static_cast<std::size_t>(std::count_if(chip.Frames().begin(), chip.Frames().end(),
                                                [&](const auto& frame) { return (frame[0] & 0x07) == low3; }));
}

TEST(FtdiBackEnd, ReadsComeBackInBatchesAndEachBatchEndsWithItsTransfer) {
  for (const JobCase& job : Jobs()) {
    SCOPED_TRACE(job.name);
    FtdiRig usb;
    job.run(usb.com2, usb.log, usb.chip);
    const std::vector<std::int64_t>& ends = usb.stream.TransferEnds();
    for (const std::int64_t at : usb.stream.CollectionsAt()) {
      ASSERT_TRUE(std::binary_search(ends.begin(), ends.end(), at)) << "collected at sample " << at;
    }
    // Every read marks a sample whose input came back in the transfer of the next collection.
    const std::vector<std::int64_t>& collected = usb.stream.CollectionsAt();
    for (const std::int64_t at : usb.stream.CtsReadsAt()) {
      const auto next = std::upper_bound(collected.begin(), collected.end(), at);
      ASSERT_NE(next, collected.end()) << "a read at sample " << at << " was never collected";
    }
    const std::size_t reads = FramesOf(usb.chip, 0x01);
    EXPECT_EQ(usb.stream.CtsReadsAt().size(), 8 * reads);
    EXPECT_EQ(usb.stream.CollectionsAt().empty(), reads == 0);
    // A chunk is never more than one and a write's stretch past the chunk size.
    std::int64_t previous = 0;
    for (const std::int64_t end : ends) {
      EXPECT_LE(end - previous, static_cast<std::int64_t>(FtdiSampleStream::MostChunkSamples));
      previous = end;
    }
    // One round trip brings back dozens of reads; a polled byte takes one look at its answers,
    // and seldom a second.
    const std::size_t collections = usb.stream.CollectionsAt().size();
    const std::size_t written = FramesOf(usb.chip, 0x02);
    if (written == 0) {
      EXPECT_LE(collections * 40, reads);
    } else if (reads > 0) {
      EXPECT_LE(collections * 10, written * 11);
    }
  }
}

TEST(FtdiBackEnd, TransfersArePipelinedSoAJobWaitsARoundTripOnlyWhereItLooksAtItsInputs) {
  for (const JobCase& job : Jobs()) {
    SCOPED_TRACE(job.name);
    FtdiRig usb;
    job.run(usb.com2, usb.log, usb.chip);
    EXPECT_TRUE(usb.chip.Violations().empty()) << usb.chip.Violations().front();
    // The next chunk clocks while the last one's inputs come back: two transfers in flight, and
    // the job's time is its samples and a round trip for each look at its reads, for the send at
    // its release and for the close's; one transfer after the other, it was a round trip each.
    EXPECT_EQ(usb.bench.mostInFlight, SimMostInFlight);
    const auto samplesNs = static_cast<std::int64_t>(
        std::llround(static_cast<double>(usb.stream.SamplesSent()) * 1e9 / usb.bench.sampleRate));
    const std::int64_t tookNs = usb.bench.hostNs - usb.bench.streamStartNs;
    const auto looks = static_cast<std::int64_t>(usb.stream.CollectionsAt().size()) + 2;
    EXPECT_GE(tookNs, samplesNs);
    EXPECT_LE(tookNs, samplesNs + looks * SimTransferNs + 1000) << usb.stream.Transfers() << " transfers";
  }
}

// An adapter whose CTS pin is high in the input of one sample only, counted from the first of
// the stream, clocking one sample per baud.
class CtsHighAtOneSample : public FtdiTransport {
 public:
  explicit CtsHighAtOneSample(std::int64_t at) : at_(at) {}
  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
    std::vector<std::uint8_t> input(samples.size());
    for (std::uint8_t& pins : input) pins = written_++ == at_ ? ftdi_pin::Cts : 0;
    nowNs_ += static_cast<std::int64_t>(samples.size()) * 1'000'000'000 / baud_ + 1'000'000;
    return input;
  }
  void SetBaudRate(int baud) override { baud_ = baud; }
  std::int64_t NowNs() override { return nowNs_; }
  void StreamStarts() override { written_ = 0; }
  void Close() noexcept override {}

 private:
  std::int64_t at_;
  std::int64_t written_ = 0;
  std::int64_t baud_ = 9600;
  std::int64_t nowNs_ = 0;
};

TEST(FtdiBackEnd, ACtsReadTakesTheInputThatComesWithTheSampleAfterIt) {
  // The adapter reads its pins before it sets each sample: CTS at the end of sample k-1 comes
  // back with sample k. Reads after 5 and after 7 samples, then one read at once after 8.
  struct Case { std::int64_t high; std::vector<bool> queued; bool atOnce; };
  const Case cases[] = {
      {4, {false, false}, false},
      {5, {true, false}, false},
      {6, {false, false}, false},
      {7, {false, true}, false},
      {8, {false, false}, true},
  };
  for (const Case& c : cases) {
    FtdiSampleStream stream([&] { return std::make_unique<CtsHighAtOneSample>(c.high); }, "ftdi");
    FtdiPins pins(stream);
    pins.StartClock();
    ASSERT_TRUE(pins.Open());
    pins.Delay(0.05);
    pins.QueueDataOut();
    pins.Delay(0.02);
    pins.QueueDataOut();
    EXPECT_EQ(stream.SamplesSent(), 0) << "nothing goes out before the reads are collected";
    EXPECT_EQ(pins.TakeDataOut(), c.queued) << c.high;
    EXPECT_EQ(pins.ReadDataOut(), c.atOnce) << c.high;
    EXPECT_EQ(stream.CtsReadsAt(), (std::vector<std::int64_t>{5, 7, 8}));
    EXPECT_EQ(pins.FailedOperations(), 0);
  }
}

TEST(FtdiBackEnd, EveryJobMeetsTheChipsTimingUnderEachClockTheAdapterMayHave) {
  // However the adapter turns the baud figure into samples, the open measures it and the stream
  // is counted at a rate at most the one wanted and no more than a few per cent under it; the
  // adapter's real clock is no faster, and slower by no more than the measurement's margin.
  for (const NamedSimClock& clock : AdapterClocks) {
    for (const JobCase& job : Jobs()) {
      SCOPED_TRACE(std::string(clock.name) + ", " + job.name);
      FtdiRig usb;
      usb.bench.clock = clock.clock;
      job.run(usb.com2, usb.log, usb.chip);
      EXPECT_TRUE(usb.chip.Violations().empty()) << usb.chip.Violations().front();
      EXPECT_FALSE(usb.chip.Frames().empty());
      const double real = usb.bench.sampleRate;
      const double counted = usb.stream.SampleRate();
      EXPECT_LE(counted, static_cast<double>(FtdiSampleRate));
      EXPECT_GE(counted, (1 - FtdiRateBelow) * static_cast<double>(FtdiSampleRate));
      EXPECT_GE(counted, real * (1 - 1e-9)) << "beyond the host clock's nanosecond";
      EXPECT_GE(real, 0.98 * counted);
      // Twice the divisor, half the rate: the adapter's own clock.
      const FtdiCalibration& calibration = usb.stream.Calibration();
      EXPECT_NEAR(calibration.halvedRate / calibration.rate, 0.5, 0.5 * FtdiDoublingTolerance);
    }
  }
}

TEST(FtdiBackEnd, AnAdapterWhoseSamplesArePacedByUsbIsRefusedBeforeTheChipSeesAnything) {
  FtdiRig usb;
  usb.bench.clock = SimFtdiClock::UsbPaced;
  const std::string says = ErrorText([&] { RunEraseJob(usb.com2); });
  EXPECT_EQ(says.rfind("COM2 not ready: FT232R: the adapter's sample rate does not follow its divisor (", 0), 0u) << says;
  EXPECT_NE(says.find("paced by USB, not by its clock"), std::string::npos) << says;
  EXPECT_TRUE(usb.chip.Frames().empty());
  EXPECT_EQ(usb.bench.closes, 1);
}

// A transport that clocks one sample per baud while the open measures it and twice as fast
// once the test says so: a clock that speeds up after its calibration.
class FasterAfterCalibration : public FtdiTransport {
 public:
  explicit FasterAfterCalibration(const bool& faster) : faster_(faster) {}
  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
    const std::int64_t rate = faster_ ? 2 * baud_ : baud_;
    nowNs_ += static_cast<std::int64_t>(samples.size()) * 1'000'000'000 / rate + 1'000'000;
    return std::vector<std::uint8_t>(samples.size(), ftdi_pin::Cts);
  }
  void SetBaudRate(int baud) override { baud_ = baud; }
  std::int64_t NowNs() override { return nowNs_; }
  void Close() noexcept override {}

 private:
  const bool& faster_;
  std::int64_t baud_ = 9600;
  std::int64_t nowNs_ = 0;
};

TEST(FtdiBackEnd, AClockFasterThanMeasuredEndsTheStreamAtItsFirstLongTransfer) {
  bool faster = false;
  FtdiSampleStream stream([&] { return std::make_unique<FasterAfterCalibration>(faster); }, "ftdi");
  FtdiPins pins(stream);
  pins.StartClock();
  ASSERT_TRUE(pins.Open());
  pins.Delay(50);
  pins.SetClock(true);
  pins.SetClock(false);  // short transfers, timed by the round trip, pass
  EXPECT_TRUE(pins.ReadDataOut());
  faster = true;
  pins.Delay(50);
  EXPECT_FALSE(pins.ReadDataOut());
  EXPECT_EQ(pins.FailedOperations(), 1);
  EXPECT_NE(stream.LastError().reason.find("faster than the "), std::string::npos) << stream.LastError().reason;
  pins.Close();
}

// How many reads followed each write, in order.
std::vector<std::size_t> ReadsAfterEachWrite(const ChipModel& chip) {
  std::vector<std::size_t> reads;
  for (const auto& frame : chip.Frames()) {
    if ((frame[0] & 0x07) == 0x02) reads.push_back(0);
    if ((frame[0] & 0x07) == 0x01 && !reads.empty()) ++reads.back();
  }
  return reads;
}

// What a job cost on the adapter: its samples, and a round trip for each transfer.
double CostMs(FtdiRig& rig) {
  return static_cast<double>(rig.stream.Made()) * 1000.0 / rig.stream.SampleRate() +
         static_cast<double>(rig.bench.streamWrites) * FtdiRoundTripMs;
}

TEST(FtdiBackEnd, PollingCostsNoMoreThanTheFixedWaitsAndReadsWhereTheLearnedCycleEnds) {
  const std::string hex = WriteTempFile("ftdi-cost.hex", HexFileOf(Program));
  const auto run = [&](FtdiRig& rig, double cycleMs, bool poll) {
    ChipTiming timing;
    timing.writeCycleMs = cycleMs;
    rig.chip.SetTiming(timing);
    FixedChooser chooser(hex);
    FlashOptions options;
    options.poll = poll;
    RunFlashHexJob(rig.com2, rig.log, chooser, nullptr, options);
    EXPECT_TRUE(std::equal(Program.begin(), Program.end(), rig.chip.Code().begin())) << cycleMs;
    EXPECT_TRUE(rig.chip.Violations().empty()) << cycleMs << ": " << rig.chip.Violations().front();
  };
  // The first byte has nothing learned: it reads up to the limit, whose answer is 0.24 ms of
  // read past the fixed wait.
  const double firstCheckMs = AnswerTailMs - 2 * BitPhaseMs;
  const struct {
    double cycleMs;
    bool pays;  // polling saves time at this write cycle
  } cases[] = {{1.0, true}, {2.5, true}, {4.0, false}, {4.5, false}, {5.0, false}};
  for (const auto& c : cases) {
    FtdiRig fixed, polled;
    run(fixed, c.cycleMs, false);
    run(polled, c.cycleMs, true);
    // Each wait rounds up to whole samples: one sample's worth of slack.
    EXPECT_LE(CostMs(polled), CostMs(fixed) + firstCheckMs + 1000.0 / polled.stream.SampleRate()) << c.cycleMs;
    EXPECT_LE(static_cast<double>(polled.bench.streamWrites), 1.1 * static_cast<double>(Program.size())) << c.cycleMs;
    const std::vector<std::size_t> reads = ReadsAfterEachWrite(polled.chip);
    ASSERT_EQ(reads.size(), Program.size());
    EXPECT_EQ(reads[0], static_cast<std::size_t>(MostPollsAhead)) << c.cycleMs;
    // Where polling pays, a byte is mostly one read, at the learned end of the write; where it
    // does not, every byte after the first takes the fixed wait without a read.
    const auto single = static_cast<std::size_t>(std::count(reads.begin() + 1, reads.end(), 1u));
    const auto none = static_cast<std::size_t>(std::count(reads.begin() + 1, reads.end(), 0u));
    if (c.pays) {
      EXPECT_LT(CostMs(polled), CostMs(fixed) - 0.5 * static_cast<double>(Program.size())) << c.cycleMs;
      EXPECT_GE(single * 10, (Program.size() - 1) * 9) << c.cycleMs;
    } else {
      EXPECT_EQ(none, Program.size() - 1) << c.cycleMs;
    }
  }
}

TEST(FtdiBackEnd, APollFollowsAWriteCycleThatChangesAndReadsOnlyTheByteItWrote) {
  // The write cycle changes under the job: 1 ms, then 3 ms from byte 100, 1 ms again from byte
  // 200. Each change costs a second look at the answers for a few bytes, no more.
  struct Changes : JobObserver {
    ChipModel* chip = nullptr;
    void ByteListed(std::size_t done, std::size_t) override {
      ChipTiming timing;
      timing.writeCycleMs = done >= 100 && done < 200 ? 3.0 : 1.0;
      chip->SetTiming(timing);
    }
  };
  const std::string hex = WriteTempFile("ftdi-ahead.hex", HexFileOf(Program));
  FlashOptions options;
  options.poll = true;
  FtdiRig usb;
  ChipTiming quick;
  quick.writeCycleMs = 1.0;
  usb.chip.SetTiming(quick);
  Changes changes;
  changes.chip = &usb.chip;
  FixedChooser chooser(hex);
  RunFlashHexJob(usb.com2, usb.log, chooser, &changes, options);

  EXPECT_TRUE(std::equal(Program.begin(), Program.end(), usb.chip.Code().begin()));
  EXPECT_TRUE(usb.chip.Violations().empty()) << usb.chip.Violations().front();
  std::optional<ChipModel::Frame> lastWrite;
  for (const auto& frame : usb.chip.Frames()) {
    if ((frame[0] & 0x07) == 0x02) lastWrite = frame;
    if ((frame[0] & 0x07) != 0x01 || !lastWrite) continue;
    ASSERT_EQ(frame[0] & 0xF8, (*lastWrite)[0] & 0xF8);
    ASSERT_EQ(frame[1], (*lastWrite)[1]);
  }
  EXPECT_LE(usb.stream.CollectionsAt().size() * 10, Program.size() * 11);
  // The longer cycle is read where it ends, not where the shorter one did: the bytes of the
  // 3 ms stretch past its first few take one read each.
  const std::vector<std::size_t> reads = ReadsAfterEachWrite(usb.chip);
  ASSERT_EQ(reads.size(), Program.size());
  EXPECT_GE(std::count(reads.begin() + 120, reads.begin() + 200, 1u), 70);
  EXPECT_GE(std::count(reads.begin() + 220, reads.end(), 1u), 70);

  // A write that outlasts the limit is still caught, as on the serial path, and waited out. The
  // answer that read done came after a look at those before it, while the adapter stood and the
  // chip's cycle ran on: counted on the samples, times after that look are lower bounds of the
  // chip's 6 ms, and the message gives the last busy answer's as such.
  FtdiRig slow;
  ChipTiming six;
  six.writeCycleMs = 6.0;
  slow.chip.SetTiming(six);
  FixedChooser again(WriteTempFile("ftdi-slow.hex", HexFileOf(Program)));
  EXPECT_EQ(ErrorText([&] { RunFlashHexJob(slow.com2, slow.log, again, nullptr, options); }),
            "DATA polling: the write of 0B to 0000 had not ended after 5 ms; it ended after at least 5.0 ms (a chip "
            "slower than that)");
  EXPECT_TRUE(slow.chip.Violations().empty()) << slow.chip.Violations().front();
}

TEST(FtdiBackEnd, AWaitIsIdleSamplesOfItsLengthAndALineChangeCostsNone) {
  FtdiRig rig;
  ASSERT_TRUE(rig.pins.Open());
  rig.pins.Delay(1);  // the lines at rest after the open
  // Whole samples at the rate measured: at least the wait, and less than one sample more.
  const double msPerSample = 1000.0 / rig.stream.SampleRate();
  EXPECT_GE(msPerSample, 0.01) << "a clock faster than the samples a second wanted";
  bool rts = false;
  for (const double ms : {0.01, 5.0, 100.0, 0.015}) {
    const std::int64_t before = rig.stream.Made();
    rig.pins.SetClock(rts = !rts);  // a change: no sample of its own
    rig.pins.Delay(ms);
    const auto samples = static_cast<double>(rig.stream.Made() - before);
    EXPECT_GE(samples * msPerSample, ms) << ms;
    EXPECT_LT((samples - 1) * msPerSample, ms) << ms;
  }
  const std::int64_t settled = rig.stream.Made();
  for (const double none : {0.0, -1.0, std::nan("")}) rig.pins.Delay(none);
  EXPECT_EQ(rig.stream.Made(), settled);
  // Two changes with no wait between them: the first keeps a sample, so the chip sees it.
  rig.pins.Delay(0.01);
  const std::int64_t before = rig.stream.Made();
  rig.pins.SetReset(true);
  rig.pins.SetClock(true);
  rig.pins.Delay(0.01);
  EXPECT_EQ(rig.stream.Made() - before, 2);
  rig.pins.Close();
  EXPECT_EQ(rig.stream.SamplesSent(), rig.stream.Made());
}

TEST(FtdiBackEnd, SamplesAreRawPinLevelsTurnedOverWhereTheWiringInverts) {
  struct Case { bool dtr, rts, brk; FtdiInversion inversion; std::uint8_t sample; };
  const Case cases[] = {
      {false, false, false, {}, ftdi_pin::Txd},
      {true, false, false, {}, ftdi_pin::Dtr | ftdi_pin::Txd},
      {false, true, true, {}, ftdi_pin::Rts},
      {true, true, true, {}, ftdi_pin::Dtr | ftdi_pin::Rts},
      {false, false, false, {true, true, true, false}, ftdi_pin::Dtr | ftdi_pin::Rts},
      {true, false, true, {false, true, false, false}, ftdi_pin::Dtr | ftdi_pin::Rts},
  };
  // The pins as the chip is to see them: reset on DTR, the clock on RTS, a break TXD low.
  for (const Case& c : cases) {
    const auto levels = static_cast<std::uint8_t>((c.dtr ? ftdi_pin::Dtr : 0) | (c.rts ? ftdi_pin::Rts : 0) |
                                                  (c.brk ? 0 : ftdi_pin::Txd));
    EXPECT_EQ(FtdiSample(levels, c.inversion), c.sample);
  }
}

TEST(FtdiBackEnd, AnInvertingLevelShifterOnEveryPinStillProgramsAndReadsTheChip) {
  const FtdiInversion all{true, true, true, true};
  FtdiRig usb(all);
  for (const JobCase& job : Jobs()) {
    if (std::string(job.name) != "flash-hex --poll" && std::string(job.name) != "read") continue;
    job.run(usb.com2, usb.log, usb.chip);
  }
  EXPECT_TRUE(std::equal(Program.begin(), Program.end(), usb.chip.Code().begin()));
  EXPECT_TRUE(usb.chip.Violations().empty());
}

// Each pin turned over on its own: a level shifter that inverts one line must not change how
// another is driven or read.
TEST(FtdiBackEnd, ASinglePinInvertedStillReadsTheChipBackAsItIs) {
  const struct {
    const char* pin;
    FtdiInversion inversion;
  } cases[] = {{"DTR", {true, false, false, false}},
               {"RTS", {false, true, false, false}},
               {"TXD", {false, false, true, false}},
               {"CTS", {false, false, false, true}}};
  for (const auto& c : cases) {
    FtdiRig usb(c.inversion);
    usb.chip.LoadCode(Program);
    const std::vector<std::uint8_t> read = RunReadJob(usb.com2, AreaOf(At89s8252, Memory::Code));
    EXPECT_TRUE(std::equal(Program.begin(), Program.end(), read.begin())) << c.pin << " inverted";
    EXPECT_TRUE(usb.chip.Violations().empty()) << c.pin;
  }
}

TEST(FtdiBackEnd, TransportErrorsEndTheJobAsALostConnectionAndTheAdapterIsClosed) {
  FtdiRig absent;
  absent.bench.absent = true;
  EXPECT_EQ(ErrorText([&] { RunEraseJob(absent.com2); }),
            "COM2 not ready: FT232R: could not open it (device not found)");
  EXPECT_TRUE(absent.chip.Frames().empty());

  FtdiRig unplugged;
  unplugged.bench.failAfterWrites = 3;
  FixedChooser chooser(WriteTempFile("ftdi-unplugged.hex", HexFileOf(Program)));
  EXPECT_EQ(ErrorText([&] { RunFlashHexJob(unplugged.com2, unplugged.log, chooser); }),
            "COM2: connection lost (FT232R: could not write to it (the simulated adapter was unplugged))");
  EXPECT_EQ(unplugged.bench.streamWrites, 3);
  EXPECT_EQ(unplugged.bench.closes, 1);
  EXPECT_LT(unplugged.chip.CodeBytesWritten(), Program.size());

  // The transfer that carries the job's end fails, or the very last one, with the last line let go:
  // neither is silent.
  FtdiRig whole;
  RunEraseJob(whole.com2);
  for (const long lost : {2L, 1L}) {
    FtdiRig lateUnplug;
    lateUnplug.bench.failAfterWrites = whole.bench.streamWrites - lost;
    EXPECT_EQ(ErrorText([&] { RunEraseJob(lateUnplug.com2); }),
              "COM2: connection lost (FT232R: could not write to it (the simulated adapter was unplugged))")
        << lost;
    EXPECT_EQ(lateUnplug.bench.closes, 1);
  }

  // Pulled during one job, the adapter is not there for the next.
  FtdiRig pulled;
  pulled.bench.failAfterWrites = whole.bench.streamWrites - 1;
  EXPECT_THROW(RunEraseJob(pulled.com2), DrelvanError);
  EXPECT_EQ(ErrorText([&] { RunEraseJob(pulled.com2); }),
            "COM2 not ready: FT232R: could not open it (device not found)");

  // A read that fails mid-job, in one of its batches.
  FtdiRig reading;
  reading.chip.LoadCode(Program);
  reading.bench.failAfterWrites = 40;
  EXPECT_EQ(ErrorText([&] { RunReadJob(reading.com2, AreaOf(At89s8252, Memory::Code)); }),
            "COM2: connection lost (FT232R: could not write to it (the simulated adapter was unplugged))");
  EXPECT_EQ(reading.bench.closes, 1);

  // Plugged in again: the samples the lost stream never sent leave no gap in the next one.
  reading.bench.failAfterWrites = -1;
  reading.bench.unplugged = false;
  const std::vector<std::uint8_t> again = RunReadJob(reading.com2, AreaOf(At89s8252, Memory::Code));
  EXPECT_TRUE(std::equal(again.begin(), again.end(), reading.chip.Code().begin()));
  ASSERT_TRUE(reading.pins.Open());
  reading.pins.Delay(0.01);
  EXPECT_TRUE(reading.pins.ReadDataOut());  // MISO rests high
  EXPECT_EQ(reading.pins.FailedOperations(), 0);
  reading.pins.Close();
}

TEST(FtdiBackEnd, AnInterruptedReadStopsAtTheEndOfItsBatch) {
  struct StopAtFifth : JobObserver {
    ProgrammerLink* link = nullptr;
    void ByteListed(std::size_t done, std::size_t) override {
      if (done == 5) link->Interrupt().Request();
    }
  };
  const auto stopped = [](ProgrammerLink& link) {
    StopAtFifth stop;
    stop.link = &link;
    return ErrorText([&] { RunReadJob(link, AreaOf(At89s8252, Memory::Code), &stop); });
  };
  SimRig serial;
  EXPECT_EQ(stopped(serial.com2), "interrupted after reading 5 of 8192 bytes");
  FtdiRig usb;
  EXPECT_EQ(stopped(usb.com2), "interrupted after reading 48 of 8192 bytes");
}

}  // namespace
}  // namespace drelvan::test
