// Clocking bytes and Write Code Memory onto the lines.
#include <gtest/gtest.h>

#include "protocol/Instructions.h"
#include "tests/SimRig.h"

namespace drelvan::test {
namespace {

constexpr auto Stop = LineChange::StopBreak;
constexpr auto Start = LineChange::StartBreak;

// The data steps of a byte: the first of each bit's three changes, then the closing break.
std::vector<LineChange> DataSteps(const std::vector<LineChange>& changes) {
  std::vector<LineChange> data;
  for (const LineChange change : changes) {
    if (change == Stop || change == Start) data.push_back(change);
  }
  return data;
}

TEST(ShiftOutByte, ClocksEachBitMsbFirstWithTheClockRisingLast) {
  struct Case {
    std::uint8_t value;
    std::vector<LineChange> data;  // eight bits, then the closing break
  };
  const Case cases[] = {
      {0x00, {Start, Start, Start, Start, Start, Start, Start, Start, Start}},
      {0xFF, {Stop, Stop, Stop, Stop, Stop, Stop, Stop, Stop, Start}},
      {0xAC, {Stop, Start, Stop, Start, Stop, Stop, Start, Start, Start}},
  };
  for (const Case& c : cases) {
    SimRig rig;
    ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
    rig.platform.ClearCalls();
    const double start = rig.lines.ElapsedMs();
    ShiftOutByte(rig.lines, c.value);
    const auto changes = rig.AcceptedChanges();
    EXPECT_EQ(changes, ByteChanges(c.value)) << int(c.value);
    EXPECT_EQ(changes.size(), 25u);
    EXPECT_EQ(DataSteps(changes), c.data) << int(c.value);
    EXPECT_GE(rig.lines.ElapsedMs() - start, 0.25);
    EXPECT_TRUE(rig.Com2().lines.rts);
    EXPECT_TRUE(rig.Com2().lines.brk);
  }
}

TEST(ShiftOutByte, EachLevelStandsItsPhaseBeforeTheNextChange) {
  SimRig rig;
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  rig.platform.ClearCalls();
  ShiftOutByte(rig.lines, 0x5A);
  const auto& calls = rig.platform.Calls();
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_GE(calls[i].ns - calls[i - 1].ns, 10'000) << "change " << i;
  }
}

TEST(WriteCodeByte, CarriesAddressBits12To0AndTheData) {
  struct Case {
    std::uint16_t address;
    std::uint8_t first, second;
  };
  const Case cases[] = {
      {0x0000, 0x02, 0x00}, {0x0123, 0x0A, 0x23}, {0x1FFF, 0xFA, 0xFF},
      {0x2000, 0x02, 0x00}, {0xFFFF, 0xFA, 0xFF},
  };
  for (const Case& c : cases) {
    SimRig rig;
    ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
    rig.platform.ClearCalls();
    const double start = rig.lines.ElapsedMs();
    WriteCodeByte(rig.lines, c.address, 0xFF);
    std::vector<LineChange> expected = ByteChanges(c.first);
    Append(expected, ByteChanges(c.second));
    Append(expected, ByteChanges(0xFF));  // FF is sent like any other value
    EXPECT_EQ(rig.AcceptedChanges(), expected) << std::hex << c.address;
    EXPECT_GE(rig.lines.ElapsedMs() - start, 5.75);
  }
}

TEST(WriteCodeByte, WithNoPortOpenStillTakesItsTimeAndMovesNothing) {
  SimRig rig;
  const double start = rig.lines.ElapsedMs();
  WriteCodeByte(rig.lines, 0x0100, 0x12);
  EXPECT_GE(rig.lines.ElapsedMs() - start, 5.75);
  EXPECT_TRUE(rig.AcceptedChanges().empty());
  EXPECT_EQ(rig.Com2().lines, LineLevels{});
}

}  // namespace
}  // namespace drelvan::test
