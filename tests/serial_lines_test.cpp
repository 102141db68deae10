// The serial line driver on the simulated platform: opening, closing, line operations, waits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

using Kind = PlatformCall::Kind;

TEST(SerialLines, OpenPortRunsItsStepsInOrderAndClearsDtrAndRts) {
  SimRig rig;
  // Both lines start set, so the cleared levels checked at the end can only come from the open
  // itself.
  rig.Com2().lines = LineLevels{true, true, false};
  EXPECT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  const auto& calls = rig.platform.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].kind, Kind::Open);
  EXPECT_EQ(calls[0].text, "COM2");
  EXPECT_EQ(calls[1].kind, Kind::Configure);
  EXPECT_EQ(calls[1].text, "COM2:9600,N,8,1");
  EXPECT_EQ(calls[2].kind, Kind::Timeouts);
  EXPECT_EQ(calls[2].timeoutConstant, 10u);
  EXPECT_FALSE(rig.Com2().lines.dtr);
  EXPECT_FALSE(rig.Com2().lines.rts);
}

TEST(SerialLines, PortsThatCannotBeUsedGiveFalseAndTheirLinesStayPut) {
  struct Case {
    PortState state;
    bool heldAfterOpen;
  };
  // The refusing port fails the open yet stays held, so ClosePort must still release it; the
  // absent and busy ports never become held and leave InvalidPort behind.
  for (const Case c : {Case{PortState::Absent, false}, Case{PortState::Busy, false},
                       Case{PortState::Refusing, true}}) {
    SimRig rig;
    rig.Com2().state = c.state;
    EXPECT_FALSE(rig.lines.OpenPort("COM2:9600,N,8,1"));
    EXPECT_EQ(rig.Com2().held, c.heldAfterOpen);
    if (c.state != PortState::Refusing) {
      EXPECT_EQ(rig.lines.HeldPort(), InvalidPort);
      EXPECT_FALSE(rig.lines.SetDtr(true));
      EXPECT_FALSE(rig.lines.SetRts(true));
      EXPECT_FALSE(rig.lines.SetBreak(true));
      EXPECT_EQ(rig.Com2().lines, LineLevels{});
    }
    rig.lines.ClosePort();
    EXPECT_EQ(rig.lines.HeldPort(), NoPort);
    EXPECT_FALSE(rig.Com2().held);
  }
}

TEST(SerialLines, OpeningTheSamePortTwiceReleasesTheFirstHandle) {
  SimRig rig;
  EXPECT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  EXPECT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  // A first handle left open by the second call would make this 2.
  EXPECT_EQ(rig.platform.OpenHandles(), 1u);
  rig.lines.ClosePort();
  rig.lines.ClosePort();  // twice is harmless
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);
  EXPECT_EQ(rig.lines.HeldPort(), NoPort);
}

TEST(SerialLines, EveryLineOperationIsPassedOnEvenWithoutAChange) {
  SimRig rig;
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  // Forgets the calls made by the open, so the compared list starts at the first SetBreak.
  rig.platform.ClearCalls();
  rig.lines.SetBreak(true);
  rig.lines.SetBreak(true);
  EXPECT_TRUE(rig.Com2().lines.brk);
  rig.lines.SetBreak(false);
  EXPECT_FALSE(rig.Com2().lines.brk);
  rig.lines.SetDtr(true);
  rig.lines.SetDtr(true);
  EXPECT_EQ(rig.AcceptedChanges(),
            (std::vector<LineChange>{LineChange::StartBreak, LineChange::StartBreak, LineChange::StopBreak,
                                     LineChange::SetDtr, LineChange::SetDtr}));
}

TEST(SerialLines, FailedLineOperationsAreCountedUntilTheNextOpen) {
  SimRig rig;
  // One line operation is accepted and the next fails: SetDtr uses up the allowance and SetRts is
  // the failure counted. The open does not draw on it.
  rig.Com2().failAfter = 1;
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  EXPECT_TRUE(rig.lines.SetDtr(true));
  EXPECT_FALSE(rig.lines.SetRts(true));
  EXPECT_EQ(rig.lines.FailedLineOperations(), 1);
  rig.lines.ClosePort();
  rig.Com2().failAfter = -1;
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  EXPECT_EQ(rig.lines.FailedLineOperations(), 0);
}

TEST(SerialLines, DelayEndsAtTheFirstReadingAtOrPastItsDeadline) {
  SimRig rig;  // the virtual counter moves 1 us per reading
  // At 1 us per reading, 0.01 ms needs about 10 readings and is allowed 14; 5 ms needs about 5000
  // and is allowed 5004.
  for (const double ms : {0.01, 0.1, 5.0}) {
    const auto before = rig.clock.Readings();
    const double start = rig.lines.ElapsedMs();
    rig.lines.DelayMs(ms);
    const double waited = rig.lines.ElapsedMs() - start;
    EXPECT_GE(waited, ms) << ms;
    // t0, the readings up to the deadline, and the two readings of this test.
    EXPECT_LE(rig.clock.Readings() - before, static_cast<long>(std::ceil(ms * 1000)) + 4) << ms;
  }
}

TEST(SerialLines, DelayOfNothingTakesOneReadingAfterItsStart) {
  // Every comparison with NaN is false, so a wait that loops until the reading is at least the
  // deadline would never end on it. The two readings expected are the start and the one that ends
  // the wait.
  for (const double ms : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
    SimRig rig;
    const auto before = rig.clock.Readings();
    rig.lines.DelayMs(ms);
    EXPECT_EQ(rig.clock.Readings() - before, 2) << ms;
  }
}

TEST(SerialLines, ElapsedTimeStartsAtZeroAndNeverDecreases) {
  SimRig rig;
  rig.lines.StartTimer();
  double last = rig.lines.ElapsedMs();
  EXPECT_GE(last, 0.0);
  // 0.01 ms is ten readings of the virtual clock, room enough for the few taken since StartTimer.
  EXPECT_LT(last, 0.01);
  for (int i = 0; i < 1000; ++i) {
    const double now = rig.lines.ElapsedMs();
    EXPECT_GE(now, last);
    last = now;
  }
  // A tick of 1e-6 ms is one nanosecond, the period of a counter running at 1e9 per second.
  EXPECT_DOUBLE_EQ(rig.lines.TickMs(), 1e-6);
}

// A counter of whole milliseconds that moves on by one with every reading: a reading lands on
// every deadline exactly, and the readings a wait takes can be counted.
class MillisecondCounter : public SimPlatform {
 public:
  using SimPlatform::SimPlatform;
  // 1000 counts per second make one count exactly 1 ms, so whole-millisecond deadlines carry no
  // rounding.
  std::int64_t CounterFrequency() override { return 1000; }
  std::int64_t CounterValue() override { return ++readings; }
  std::int64_t readings = 0;
};

TEST(SerialLines, DelayEndsAtTheReadingThatLandsOnItsDeadline) {
  // Needed only to construct the base class; the overridden counter does not read it.
  VirtualClock unused;
  MillisecondCounter counter(unused);
  SerialLines lines(counter);
  lines.StartTimer();
  // For 5 ms, with t0 read as n, the readings n+1 to n+5 follow, six in all; a wait that ended
  // only past its deadline would take a seventh.
  for (const double ms : {1.0, 5.0, 100.0}) {
    const auto before = counter.readings;
    lines.DelayMs(ms);
    // t0, then one reading per millisecond; the last is the deadline itself and ends the wait.
    EXPECT_EQ(counter.readings - before, static_cast<std::int64_t>(ms) + 1) << ms;
  }
}

// A platform whose counter reports no rate.
class StoppedCounter : public SimPlatform {
 public:
  using SimPlatform::SimPlatform;
  // No tick length can be computed from a rate of zero, so StartTimer has to leave the tick as it
  // was.
  std::int64_t CounterFrequency() override { return 0; }
};

TEST(SerialLines, ACounterWithoutRateKeepsTheInitialTick) {
  VirtualClock clock;
  StoppedCounter platform(clock);
  SerialLines lines(platform);
  lines.StartTimer();
  EXPECT_DOUBLE_EQ(lines.TickMs(), 0.000838);
}

}  // namespace
}  // namespace drelvan::test
