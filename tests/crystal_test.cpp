// The clock phases from the chip's crystal: how long each is, and that every job keeps to what
// the chip takes on its crystal, and breaks it on a slower one.
#include <gtest/gtest.h>

#include <cstdint>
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
#include "links/bitbang/BitBangLink.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "sim/ChipModel.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

TEST(CrystalPhase, IsTwentyFivePeriodsInWholeTicksOfTheCounterNeverShorter) {
  struct Case {
    double mhz;
    std::int64_t ticksPerSecond;
    double ms;
  };
  const Case cases[] = {
      {12, 1'000'000'000, 0.002084},  // 2.0833 us up to the next ns
      {24, 1'000'000'000, 0.001042},
      {3, 1'000'000'000, 0.008334},
      {12.5, 1'000'000'000, 0.002},     // exactly 2 us: no tick more
      {12, 10'000'000, 0.0021},         // a Windows counter of 100 ns
      {12, 100'000, 0.01},              // the FT232R's samples: one sample, as without a crystal
      {3, 100'000, 0.01},               // 8.3 us is still one sample
      {12, 0, 25.0 / 12000},            // a counter that gives no rate: the phase itself
  };
  for (const Case& c : cases) {
    const double phase = CrystalPhaseMs(At89s8252, c.mhz, c.ticksPerSecond);
    EXPECT_NEAR(phase, c.ms, 1e-12) << c.mhz << " MHz at " << c.ticksPerSecond;
    EXPECT_GE(phase, 25 / (c.mhz * 1000) - 1e-12) << c.mhz << " MHz at " << c.ticksPerSecond;
  }
}

// COM2 with the chip on it, and a virtual clock that moves 32 ns with each reading (this machine's
// counter reading), fine enough that a phase comes out at its own length and not at the next
// microsecond.
struct FineRig {
  FineRig(double linkCrystalMhz, double chipCrystalMhz)
      : clock(32), link(lines, PortChoice(2), true, CrystalPhaseMs(At89s8252, linkCrystalMhz, 1'000'000'000)) {
    VirtualPort& port = platform.AddPort("COM2", PortState::Free);
    port.device = &chip;
    port.cts = &chip;
    platform.RecordCalls(false);
    chip.SetCrystalHz(chipCrystalMhz * 1e6);
    lines.StartTimer();
  }

  VirtualClock clock;
  SimPlatform platform{clock};
  ChipModel chip;
  InterruptRequest interrupt;
  SerialLines lines{platform, interrupt};
  BitBangLink link;
  TextLines text;
  ProgressLog log{text};
};

// 64 bytes at 0040, none FF.
std::string SmallHex() {
  return Lines({DataRecord(0x0040, Counting(32, 1)), DataRecord(0x0060, Counting(32, 0x41)), EndRecord});
}

// Every job, as the command line runs them, on one link: what reading jobs found is checked too.
void RunEveryJob(FineRig& rig) {
  const std::string hex = WriteTempFile("crystal.hex", SmallHex());
  RunEraseJob(rig.link);
  FixedChooser chooser(hex);
  RunFlashHexJob(rig.link, rig.log, chooser, nullptr, FlashOptions{.poll = true});
  EXPECT_TRUE(RunVerifyJob(rig.link, AreaOf(At89s8252, Memory::Code),
                           ReadHexFileBytes(hex, AreaOf(At89s8252, Memory::Code))).Passed());
  FixedChooser binChooser(WriteTempFile("crystal.bin", std::string(16, '\x5A')));
  RunFlashBinJob(rig.link, rig.log, binChooser, nullptr, FlashOptions{.poll = true});
  EXPECT_EQ(RunReadJob(rig.link, AreaOf(At89s8252, Memory::Code))[0x0F], 0x5A);
  RunEepromWriteJob(rig.link, rig.log, ReadHexFileBytes(hex, AreaOf(At89s8252, Memory::Data)), FlashOptions{});
  EXPECT_EQ(RunReadJob(rig.link, AreaOf(At89s8252, Memory::Data))[0x41], 2);
  RunLockJob(rig.link, 2);
}

TEST(CrystalPhase, EveryJobKeepsToWhatTheChipTakesOnItsCrystalAndBreaksItOnASlowerOne) {
  for (const double mhz : {3.0, 12.0, 24.0}) {
    FineRig rig(mhz, mhz);
    RunEveryJob(rig);
    EXPECT_TRUE(rig.chip.Violations().empty()) << mhz << " MHz: " << rig.chip.Violations().front();
    EXPECT_EQ(rig.chip.LockMode(), 2);
  }
  FineRig tooFast(24, 12);
  RunEveryJob(tooFast);
  ASSERT_FALSE(tooFast.chip.Violations().empty());
  EXPECT_NE(tooFast.chip.Violations().front().find("; the chip needs 0.0020 ms on its 12 MHz crystal"),
            std::string::npos)
      << tooFast.chip.Violations().front();
}

TEST(CrystalPhase, TheLinkMakesTheSameLineChangesAndTheSameWaitsButTheClocksInLessTime) {
  const std::string hex = WriteTempFile("crystal.hex", SmallHex());
  SimRig slow, quick;
  BitBangLink atCrystal(quick.lines, PortChoice(2), true, CrystalPhaseMs(At89s8252, 12, 1'000'000'000));
  const auto flash = [&hex](SimRig& rig, ProgrammerLink& link) {
    FixedChooser chooser(hex);
    const double start = rig.lines.ElapsedMs();
    RunFlashHexJob(link, rig.log, chooser);
    return rig.lines.ElapsedMs() - start;
  };
  const double slowMs = flash(slow, slow.com2);
  const double quickMs = flash(quick, atCrystal);
  EXPECT_EQ(quick.AcceptedChanges(), slow.AcceptedChanges());
  EXPECT_EQ(quick.chip.Code(), slow.chip.Code());
  EXPECT_TRUE(quick.chip.Violations().empty()) << quick.chip.Violations().front();
  // The entry's 200 ms and each byte's write wait stay; what the clock phases took shrinks.
  const double waitsMs = 200 + 64 * At89s8252.byteWriteMs;
  EXPECT_LT(quickMs - waitsMs, (slowMs - waitsMs) * 0.6) << quickMs << " against " << slowMs;
  EXPECT_GT(quickMs, waitsMs);
  EXPECT_DOUBLE_EQ(atCrystal.Abilities().instructionMs, 75 * CrystalPhaseMs(At89s8252, 12, 1'000'000'000));
}

}  // namespace
}  // namespace drelvan::test
