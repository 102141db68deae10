// The flash jobs with an erased chip's FF left out and with DATA polling, on the simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/ByteWriter.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Job { Hex, Bin };

// One flash job with options on a fresh bench whose chip writes in cycleMs.
struct OptionsRun {
  SimRig rig;
  FlashResult result;
  std::string error;
  double waitedMs = 0;

  OptionsRun(Job job, const Bytes& image, const FlashOptions& options, double cycleMs = 2.5,
             const Bytes& preset = Bytes(8192, 0xFF)) {
    ChipTiming timing;
    timing.writeCycleMs = cycleMs;
    rig.chip.SetTiming(timing);
    rig.chip.LoadCode(preset);
    const std::string name = job == Job::Hex ? "options.hex" : "options.bin";
    FixedChooser chooser(WriteTempFile(name, job == Job::Hex ? HexFileOf(image) : std::string(image.begin(), image.end())));
    const double start = rig.lines.ElapsedMs();
    error = ErrorText([&] {
      result = job == Job::Hex ? RunFlashHexJob(rig.com2, rig.log, chooser, nullptr, options)
                               : RunFlashBinJob(rig.com2, rig.log, chooser, nullptr, options);
    });
    waitedMs = rig.lines.ElapsedMs() - start;
  }

  Bytes Code() const { return Bytes(rig.chip.Code().begin(), rig.chip.Code().end()); }
};

// 64 bytes, every fourth of them not FF.
Bytes SparseImage() {
  Bytes image(64, 0xFF);
  for (std::size_t i = 0; i < image.size(); i += 4) image[i] = static_cast<std::uint8_t>(i);
  return image;
}

Bytes Padded(Bytes image, std::uint8_t fill = 0xFF) {
  image.resize(8192, fill);
  return image;
}

TEST(FlashOptions, AnErasedChipsFFAreNeitherSentNorWaitedForButStillListed) {
  const Bytes image = SparseImage();
  for (const Job job : {Job::Hex, Job::Bin}) {
    const OptionsRun plain(job, image, {});
    const OptionsRun skipping(job, image, {.skipErased = true});
    ASSERT_EQ(skipping.error, "");
    EXPECT_EQ(Listing(skipping.rig.log), Listing(plain.rig.log));
    EXPECT_EQ(skipping.Code(), Padded(image));
    EXPECT_EQ(skipping.result.bytesWritten, 64u);
    EXPECT_EQ(skipping.result.bytesSent, 16u);
    EXPECT_EQ(plain.result.bytesSent, 64u);
    // Programming Enable and the 16 writes, nothing else; and only their waits.
    EXPECT_EQ(skipping.rig.chip.Frames().size(), 1u + 16u);
    const double perByte = job == Job::Hex ? 5.75 : 10.75;
    EXPECT_GE(skipping.waitedMs, 200.75 + 16 * perByte);
    EXPECT_LT(skipping.waitedMs, 200.75 + 17 * perByte);
    EXPECT_TRUE(skipping.rig.chip.Violations().empty());
  }
}

TEST(FlashOptions, PollingEndsEachWriteWhenTheChipIsDone) {
  const Bytes image = Counting(48, 0x70);  // MSBs of both values
  for (const Job job : {Job::Hex, Job::Bin}) {
    for (const double cycleMs : {1.0, 2.5, 4.5}) {
      const OptionsRun polled(job, image, {.poll = true}, cycleMs);
      ASSERT_EQ(polled.error, "") << cycleMs;
      EXPECT_EQ(polled.Code(), Padded(image)) << cycleMs;
      // The model reports any instruction begun before a write cycle ended, and RST dropped
      // during one: polling waits each write out.
      EXPECT_TRUE(polled.rig.chip.Violations().empty()) << cycleMs;
      EXPECT_GE(polled.rig.chip.ReadsAnswered(), image.size()) << cycleMs;
      EXPECT_GE(polled.waitedMs, 200.75 + image.size() * (0.75 + cycleMs)) << cycleMs;
      EXPECT_EQ(polled.result.bytesSent, image.size());
    }
    // Both of the bin job's 5 ms waits go: at 1 ms a cycle it takes less than half the time.
    const OptionsRun fixed(job, image, {}, 1.0);
    const OptionsRun polled(job, image, {.poll = true}, 1.0);
    EXPECT_LT(polled.waitedMs - 200.75, 0.5 * (fixed.waitedMs - 200.75));
    EXPECT_EQ(Listing(polled.rig.log), Listing(fixed.rig.log));
  }
}

TEST(FlashOptions, AWriteStillRunningAfterFiveMillisecondsIsAnErrorNamingItsAddress) {
  for (const Job job : {Job::Hex, Job::Bin}) {
    OptionsRun slow(job, {0x12, 0x34}, {.poll = true}, 6.0);
    EXPECT_EQ(slow.error.find("DATA polling: the write of 12 to 0000 had not ended after 5 ms; it ended after 6."), 0u)
        << slow.error;
    EXPECT_EQ(slow.rig.platform.OpenHandles(), 0u);
    EXPECT_EQ(slow.rig.Com2().lines, LineLevels{});
    EXPECT_EQ(slow.result.bytesWritten, 0u);
    // The write was waited out before the lines were let go.
    EXPECT_TRUE(slow.rig.chip.Violations().empty()) << slow.rig.chip.Violations().front();
  }
  // Without polling the same chip is held to the fixed waits and says they are too short.
  const OptionsRun fixed(Job::Hex, {0x12, 0x34}, {}, 6.0);
  EXPECT_EQ(fixed.error, "");
  EXPECT_FALSE(fixed.rig.chip.Violations().empty());
}

// A virtual clock that moves as the machine's does under a busy wait: each reading a fixed step
// later, and every so often a thread held off its core, a jump of holdNs at one reading (first
// at reading firstHold, then every holdEvery readings). A reading is all the driver has of
// time, so a jump at one is a hold-off anywhere since the reading before it: between a poll's
// reads, or between the time a read is placed at and its decisive clock edge.
class PacedClock : public SimClock {
 public:
  explicit PacedClock(std::int64_t stepNs, std::int64_t holdNs = 0, std::int64_t holdEvery = 0, std::int64_t firstHold = 0)
      : step_(stepNs), holdNs_(holdNs), holdEvery_(holdEvery), nextHold_(firstHold) {}
  std::int64_t Read() override {
    now_ += step_;
    if (holdEvery_ > 0 && readings_++ == nextHold_) {
      now_ += holdNs_;
      nextHold_ += holdEvery_;
    }
    return now_;
  }
  std::int64_t Now() const override { return now_; }
  void Pass(std::int64_t ns) override { now_ += ns; }

 private:
  std::int64_t step_, holdNs_, holdEvery_;
  std::int64_t nextHold_;
  std::int64_t readings_ = 0;
  std::int64_t now_ = 0;
};

// A simulated serial bench, as SimRig's, on a clock of the test's own.
struct PacedRig {
  PacedClock clock;
  SimPlatform platform{clock};
  ChipModel chip;
  InterruptRequest interrupt;
  SerialLines lines{platform, interrupt};
  BitBangLink com2{lines, PortChoice(2)};
  TextLines text;
  ProgressLog log{text};

  explicit PacedRig(const PacedClock& paced) : clock(paced) {
    platform.AddPort("COM1", PortState::Absent);
    platform.AddPort("COM2", PortState::Free).device = &chip;
    platform.Port("COM2").cts = &chip;
    platform.RecordCalls(false);
    lines.StartTimer();
  }
};

// One polled flash-hex of two bytes (12 to 0000, 34 to 0001), the chip writing in cycleMs: on the
// serial port on one of the clocks, or on the FT232R.
enum class BackEnd { VirtualClock, MachinePace, RealClock, Ftdi };

struct PolledOn {
  std::string error;
  std::vector<std::string> violations;

  PolledOn(BackEnd backEnd, double cycleMs) {
    if (backEnd == BackEnd::Ftdi) {
      FtdiRig rig;
      Run(rig.com2, rig.log, rig.chip, cycleMs);
    } else if (backEnd == BackEnd::MachinePace) {
      // Reading the machine's monotonic clock takes some 25 ns: a busy wait overshoots by that.
      PacedRig rig(PacedClock(25));
      Run(rig.com2, rig.log, rig.chip, cycleMs);
    } else {
      SimRig rig({.realClock = backEnd == BackEnd::RealClock, .recordCalls = false});
      Run(rig.com2, rig.log, rig.chip, cycleMs);
    }
  }
  PolledOn(const PacedClock& clock, double cycleMs) {
    PacedRig rig(clock);
    Run(rig.com2, rig.log, rig.chip, cycleMs);
  }

  // The error names the limit, for this byte of the two.
  bool LimitError(const std::string& byte) const {
    return error.find("DATA polling: the write of " + byte + " had not ended after 5 ms; it ended after") == 0;
  }

 private:
  void Run(ProgrammerLink& link, ProgressLog& log, ChipModel& chip, double cycleMs) {
    ChipTiming timing;
    timing.writeCycleMs = cycleMs;
    chip.SetTiming(timing);
    FixedChooser chooser(WriteTempFile("limit.hex", HexFileOf({0x12, 0x34})));
    error = ErrorText([&] { RunFlashHexJob(link, log, chooser, nullptr, {.poll = true}); });
    violations = chip.Violations();
  }
};

// The limit is measured alike everywhere: from the write instruction's last rising clock edge to
// the falling edge at which the chip decides a read's answer, with one answer decided at 5 ms.
TEST(FlashOptions, TheFiveMillisecondLimitHoldsAlikeOnEveryBackEnd) {
  const struct {
    const char* name;
    BackEnd backEnd;
  } backEnds[] = {{"sim, virtual clock of 1 us a reading", BackEnd::VirtualClock},
                  {"sim, virtual clock at the machine's pace", BackEnd::MachinePace},
                  {"ftdi-sim", BackEnd::Ftdi}};
  for (const auto& b : backEnds) {
    const PolledOn within(b.backEnd, 4.95);
    EXPECT_EQ(within.error, "") << b.name;
    EXPECT_TRUE(within.violations.empty()) << b.name << ": " << within.violations.front();
    const PolledOn beyond(b.backEnd, 5.05);
    // The first byte already: its answer at the limit is decided no later than 5.05 ms.
    EXPECT_TRUE(beyond.LimitError("12 to 0000")) << b.name << ": " << beyond.error;
    // Neither let go of reset, nor began an instruction, while the chip was writing.
    EXPECT_TRUE(beyond.violations.empty()) << b.name << ": " << beyond.violations.front();
  }
}

// Held off its core, the program may see a write done later than it ended, never earlier: a write
// within the limit is never failed, reset never drops in a cycle, and a write past it is failed
// unless the hold-off came between the time the limit's read was placed at and its decision (a
// read the chip then answers after its cycle: nothing the program can prevent). Holds of 0.3 ms,
// one each 1.5 ms of readings, at every 0.1 ms of that period.
TEST(FlashOptions, AThreadHeldOffItsCoreNeverFailsAWriteWithinTheLimit) {
  constexpr std::int64_t Every = 1500;  // readings of 1 us
  int caught = 0, runs = 0;
  for (std::int64_t first = 0; first < Every; first += 100, ++runs) {
    SCOPED_TRACE("first hold at reading " + std::to_string(first));
    const PolledOn within(PacedClock(1000, 300'000, Every, first), 4.95);
    EXPECT_EQ(within.error, "");
    EXPECT_TRUE(within.violations.empty()) << within.violations.front();
    const PolledOn beyond(PacedClock(1000, 300'000, Every, first), 5.05);
    EXPECT_TRUE(beyond.error.empty() || beyond.LimitError("12 to 0000") || beyond.LimitError("34 to 0001"))
        << beyond.error;
    EXPECT_TRUE(beyond.violations.empty()) << beyond.violations.front();
    caught += !beyond.error.empty();
  }
  // Where the hold-off falls short of the limit's read, the limit holds.
  EXPECT_GE(caught, runs * 3 / 4) << caught << " of " << runs;
}

// On the machine's own clock, as the program runs: a write within the limit passes however busy
// the machine is; a write past it is caught where a limit's read is decided in time (a loaded
// machine may hold every one of them off, and the run is then undecided: the paced clocks above
// show the rule exactly).
TEST(FlashOptions, TheFiveMillisecondLimitHoldsOnTheRealClock) {
  const PolledOn within(BackEnd::RealClock, 4.95);
  EXPECT_EQ(within.error, "");
  EXPECT_TRUE(within.violations.empty()) << within.violations.front();
  for (int run = 0; run < 20; ++run) {
    const PolledOn beyond(BackEnd::RealClock, 5.05);
    EXPECT_TRUE(beyond.violations.empty()) << beyond.violations.front();
    // Either byte's limit read decided in time shows the rule.
    if (!beyond.error.empty()) {
      EXPECT_TRUE(beyond.LimitError("12 to 0000") || beyond.LimitError("34 to 0001")) << beyond.error;
      return;
    }
  }
  GTEST_SKIP() << "on the real clock every read at the limit came late (a machine too busy to place a read at 5 ms "
                  "in twenty tries); the paced clocks check the rule";
}

// A write past the limit is polled until it ends or 20 ms more have passed; only then is reset
// let go, and the message says which it was, and when reset was let go on a chip slower still.
TEST(FlashOptions, AWritePastTheLimitIsWaitedOutBeforeResetIsLetGo) {
  const std::string start = "DATA polling: the write of 12 to 0000 had not ended after 5 ms; ";
  const std::string stillRunning = start + "still running after 25 ms, when reset was let go (a byte that does not take, "
                                           "or a chip far slower than that, whose byte is then undefined)";
  {
    // On the FT232R the poll's times are counted on the samples, and the adapter stands while the
    // answers past the limit are looked at, the chip's cycle running on: a time after a look is
    // a lower bound of the chip's, which the message says as such and which never exceeds the
    // chip's cycle. The grace lasts longer than its 20 ms, so reset is let go only after even a
    // 30 ms write has ended.
    const struct {
      double cycleMs;
      double saidAtLeastMs;  // what the message says at the least
    } cases[] = {{6.0, 5.0}, {20.0, 15.0}, {30.0, 5.0}};
    for (const auto& c : cases) {
      const PolledOn ended(BackEnd::Ftdi, c.cycleMs);
      const std::string after = start + "it ended after at least ";
      if (ended.error != stillRunning) {
        ASSERT_EQ(ended.error.find(after), 0u) << ended.error;
        const double endedMs = std::stod(ended.error.substr(after.size()));
        EXPECT_GE(endedMs, c.saidAtLeastMs) << ended.error;
        EXPECT_LE(endedMs, c.cycleMs) << ended.error;
      }
      EXPECT_TRUE(ended.violations.empty()) << c.cycleMs << ": " << ended.violations.front();
    }
    EXPECT_NE(PolledOn(BackEnd::Ftdi, 20.0).error, stillRunning);
  }
  for (const BackEnd backEnd : {BackEnd::VirtualClock}) {
    // On the serial path the answer that read done is timed as the chip decided it: the time
    // said is an upper bound of the cycle.
    const PolledOn ended(backEnd, 20.0);
    EXPECT_EQ(ended.error.find(start + "it ended after 20."), 0u) << ended.error;
    EXPECT_TRUE(ended.violations.empty()) << ended.violations.front();
    const PolledOn running(backEnd, 30.0);
    EXPECT_EQ(running.error, stillRunning);
    // Reset drops only once the 25 ms have passed: at most 5 ms before the 30 ms cycle's end.
    ASSERT_EQ(running.violations.size(), 1u);
    const std::string& dropped = running.violations.front();
    ASSERT_NE(dropped.find("RST dropped during a write cycle, "), std::string::npos) << dropped;
    EXPECT_LE(std::stod(dropped.substr(dropped.find("cycle, ") + 7)), 5.0) << dropped;
  }
}

TEST(FlashOptions, APolledByteThatDoesNotTakeIsCaughtWhateverItsMsb) {
  Bytes image{0x11, 0x22, 0x03, 0x44};
  // A stuck cell keeps FF: 03 has the other MSB, so the poll never sees it done; 83 has FF's, so
  // the poll sees it done at once, and the answer that said so, FF, is not the byte. Polled on
  // the serial port and on the FT232R (planned, not streamed), the job ends naming it.
  struct Case {
    std::uint8_t value;
    std::string error;
  };
  const Case cases[] = {
      {0x03, "DATA polling: the write of 03 to 0002 had not ended after 5 ms; still running after 25 ms"},
      {0x83, "the write of 83 to 0002 did not take: written 3 times, it reads back FF (a cell that no longer takes a "
             "write, or lock bits that forbid it)"}};
  for (const Case& c : cases) {
    image[2] = c.value;
    const std::string hex = WriteTempFile("stuck.hex", HexFileOf(image));
    const auto run = [&](const char* name, ProgrammerLink& link, ProgressLog& log, ChipModel& chip) {
      chip.MakeStuck(0x0002);
      FixedChooser chooser(hex);
      const std::string error =
          ErrorText([&] { RunFlashHexJob(link, log, chooser, nullptr, FlashOptions{.poll = true}); });
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << name << ": " << error;
      EXPECT_EQ(chip.Code()[2], 0xFF);
      // Written again only when it ended: a byte still writing at the limit is not.
      std::size_t writes = 0;
      for (const auto& frame : chip.Frames()) writes += (frame[0] & 0x07) == 0x02 && frame[1] == 0x02 ? 1 : 0;
      EXPECT_EQ(writes, c.value == 0x83 ? std::size_t{MostWriteTries} : 1u) << name;
      EXPECT_TRUE(chip.Violations().empty()) << name << ": " << chip.Violations().front();
      // The listing ends before it.
      EXPECT_EQ(Listing(log).back(), "0000  11 22") << name;
    };
    SimRig serial;
    run("serial", serial.com2, serial.log, serial.chip);
    FtdiRig ftdi;
    run("FT232R", ftdi.com2, ftdi.log, ftdi.chip);
  }
}

TEST(FlashOptions, EraseThenSkipLeavesExactlyTheFileOnAChipThatHeldSomethingElse) {
  SimRig rig;
  rig.chip.LoadCode(Bytes(8192, 0x5A));
  const Bytes image = SparseImage();
  RunEraseJob(rig.com2);
  FixedChooser chooser(WriteTempFile("after-erase.bin", std::string(image.begin(), image.end())));
  const FlashResult result =
      RunFlashBinJob(rig.com2, rig.log, chooser, nullptr, FlashOptions{.skipErased = true, .poll = true});
  EXPECT_EQ(result.bytesSent, 16u);
  EXPECT_EQ(Bytes(rig.chip.Code().begin(), rig.chip.Code().end()), Padded(image));
  EXPECT_TRUE(rig.chip.Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
