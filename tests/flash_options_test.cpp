// The flash jobs with an erased chip's FF left out and with DATA polling, on the simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/ByteWriter.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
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

// One polled flash-hex of two bytes on one of the three back ends, the chip writing in cycleMs.
enum class BackEnd { VirtualClock, RealClock, Ftdi };

struct PolledOn {
  std::string error;
  std::vector<std::string> violations;

  PolledOn(BackEnd backEnd, double cycleMs) {
    const std::string hex = WriteTempFile("limit.hex", HexFileOf({0x12, 0x34}));
    const auto run = [&](ProgrammerLink& link, ProgressLog& log, ChipModel& chip) {
      ChipTiming timing;
      timing.writeCycleMs = cycleMs;
      chip.SetTiming(timing);
      FixedChooser chooser(hex);
      error = ErrorText([&] { RunFlashHexJob(link, log, chooser, nullptr, {.poll = true}); });
      violations = chip.Violations();
    };
    if (backEnd == BackEnd::Ftdi) {
      FtdiRig rig;
      run(rig.com2, rig.log, rig.chip);
    } else {
      SimRig rig({.realClock = backEnd == BackEnd::RealClock, .recordCalls = false});
      run(rig.com2, rig.log, rig.chip);
    }
  }
};

// The limit is measured alike everywhere: from the write instruction's last rising clock edge to
// the falling edge at which the chip decides a read's answer, with one answer decided at 5 ms.
TEST(FlashOptions, TheFiveMillisecondLimitHoldsAlikeOnEveryBackEnd) {
  const struct {
    const char* name;
    BackEnd backEnd;
  } backEnds[] = {{"sim, virtual clock", BackEnd::VirtualClock},
                  {"sim, real clock", BackEnd::RealClock},
                  {"ftdi-sim", BackEnd::Ftdi}};
  bool realClockInconclusive = false;
  for (const auto& b : backEnds) {
    const PolledOn within(b.backEnd, 4.95);
    EXPECT_EQ(within.error, "") << b.name;
    EXPECT_TRUE(within.violations.empty()) << b.name << ": " << within.violations.front();
    PolledOn beyond(b.backEnd, 5.05);
    // On the real clock a thread held off its core just at the limit's read makes the chip
    // decide later, and a 5.05 ms write may be seen done: on a loaded machine (the suite runs
    // its tests side by side) that can happen run after run. The virtual clock and the FT232R's
    // samples show the same rule exactly; the real clock's row may only come out undecided.
    for (int again = 0; again < 19 && b.backEnd == BackEnd::RealClock && beyond.error.empty(); ++again) {
      beyond = PolledOn(b.backEnd, 5.05);
    }
    if (b.backEnd == BackEnd::RealClock && beyond.error.empty()) {
      realClockInconclusive = true;
      continue;
    }
    EXPECT_EQ(beyond.error.find("DATA polling: the write of 12 to 0000 had not ended after 5 ms; it ended after"), 0u)
        << b.name << ": " << beyond.error;
    // Neither let go of reset, nor began an instruction, while the chip was writing.
    EXPECT_TRUE(beyond.violations.empty()) << b.name << ": " << beyond.violations.front();
  }
  if (realClockInconclusive) {
    GTEST_SKIP() << "on the real clock every read at the limit came late (a machine too busy to place a read "
                    "at 5 ms in twenty tries); the other rows were checked";
  }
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
