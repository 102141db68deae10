// Clocking bytes and Write Code Memory onto the lines.
#include <gtest/gtest.h>

#include "links/bitbang/BitBang.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

TEST(ShiftOutByte, ClocksEachBitMsbFirstWithTheClockRisingLast) {
  for (const std::uint8_t value : {0x00, 0xFF, 0xAC}) {
    SimRig rig;
    ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
    rig.platform.ClearCalls();
    const double start = rig.lines.ElapsedMs();
    ShiftOutByte(rig.pins, value);
    EXPECT_EQ(rig.AcceptedChanges(), ByteOnTheWire(value)) << int(value);
    EXPECT_GE(rig.lines.ElapsedMs() - start, 0.25);
    EXPECT_TRUE(rig.Com2().lines.rts);
    EXPECT_TRUE(rig.Com2().lines.brk);
  }
}

TEST(ShiftOutByte, EachLevelStandsItsPhaseBeforeTheNextChange) {
  SimRig rig;
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  rig.platform.ClearCalls();
  ShiftOutByte(rig.pins, 0x5A);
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
    WriteCodeByte(rig.pins, At89s8252, c.address, 0xFF);
    std::vector<LineChange> expected = ByteOnTheWire(c.first);
    Append(expected, ByteOnTheWire(c.second));
    Append(expected, ByteOnTheWire(0xFF));  // FF is sent like any other value
    EXPECT_EQ(rig.AcceptedChanges(), expected) << std::hex << c.address;
    EXPECT_GE(rig.lines.ElapsedMs() - start, 5.75);
  }
}

TEST(WriteCodeByte, WithNoPortOpenStillTakesItsTimeAndMovesNothing) {
  SimRig rig;
  const double start = rig.lines.ElapsedMs();
  WriteCodeByte(rig.pins, At89s8252, 0x0100, 0x12);
  EXPECT_GE(rig.lines.ElapsedMs() - start, 5.75);
  EXPECT_TRUE(rig.AcceptedChanges().empty());
  EXPECT_EQ(rig.Com2().lines, LineLevels{});
}

}  // namespace
}  // namespace drelvan::test
