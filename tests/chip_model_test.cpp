// The simulated AT89S8252: what it makes of the lines, and the timing it insists on.
#include <gtest/gtest.h>

#include "links/bitbang/BitBang.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

// Reset high, then Programming Enable, as a job begins.
void EnterProgramming(SimRig& rig) {
  // A failed assertion here leaves only this helper: the calling test runs on, with its port
  // unopened and the chip not in programming mode.
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  rig.lines.SetDtr(true);
  rig.lines.DelayMs(10);
  SendInstruction(rig.lines, ProgrammingEnable);
}

TEST(ChipModel, WritesCodeBytesAtAddressBits12To0) {
  SimRig rig;
  EnterProgramming(rig);
  EXPECT_TRUE(rig.chip.ProgrammingEnabled());
  WriteCodeByte(rig.lines, 0x0010, 0x12);
  WriteCodeByte(rig.lines, 0x1FFF, 0x34);
  // The address keeps its low 13 bits: 0x2000 & 0x1FFF is 0x0000.
  WriteCodeByte(rig.lines, 0x2000, 0x56);  // reaches 0000
  EXPECT_EQ(rig.chip.Code()[0x0010], 0x12);
  EXPECT_EQ(rig.chip.Code()[0x1FFF], 0x34);
  EXPECT_EQ(rig.chip.Code()[0x0000], 0x56);
  // The wrapped write counts as well, so the total is of writes made.
  EXPECT_EQ(rig.chip.CodeBytesWritten(), 3u);
  EXPECT_TRUE(rig.chip.Violations().empty());
}

TEST(ChipModel, IgnoresInstructionsUntilProgrammingEnable) {
  SimRig rig;
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  rig.lines.SetDtr(true);
  rig.lines.DelayMs(10);
  WriteCodeByte(rig.lines, 0x0000, 0x00);
  EXPECT_EQ(rig.chip.Code()[0], 0xFF);
  // A new rise of reset needs a new Programming Enable.
  SendInstruction(rig.lines, ProgrammingEnable);
  rig.lines.SetDtr(false);
  rig.lines.SetDtr(true);
  // Programming Enable went out just before the reset pulse, so an FF after this write shows that
  // the pulse ended programming mode.
  WriteCodeByte(rig.lines, 0x0000, 0x00);
  EXPECT_EQ(rig.chip.Code()[0], 0xFF);
  // Ignored instructions are recorded too: two code writes and one Programming Enable.
  EXPECT_EQ(rig.chip.Frames().size(), 3u);
}

TEST(ChipModel, ChipEraseSetsTheWholeMemoryToFF) {
  SimRig rig;
  // Unwritten code memory already reads FF, so it is filled with 00 to make the erase visible.
  rig.chip.LoadCode(std::vector<std::uint8_t>(8192, 0x00));
  EnterProgramming(rig);
  SendInstruction(rig.lines, ChipErase);
  for (const auto byte : rig.chip.Code()) ASSERT_EQ(byte, 0xFF);
  EXPECT_EQ(rig.chip.ChipErases(), 1u);
}

TEST(ChipModel, ReportsAWriteBegunBeforeTheLastWriteCycleEnded) {
  SimRig rig;
  EnterProgramming(rig);
  // Sent byte by byte, since WriteCodeByte leaves time for the write cycle. The braces give the
  // list a single element type.
  for (const auto byte : {WriteCodeMemoryHigh(0), std::uint8_t{0}, std::uint8_t{1}}) ShiftOutByte(rig.lines, byte);
  // The first byte alone marks a write, so the violation comes before the instruction is complete.
  ShiftOutByte(rig.lines, WriteCodeMemoryHigh(1));  // no 2.5 ms pause before it
  ASSERT_EQ(rig.chip.Violations().size(), 1u);
  EXPECT_NE(rig.chip.Violations()[0].find("before the last write cycle ended"), std::string::npos);
}

TEST(ChipModel, ReportsResetDroppedDuringAWriteCycle) {
  SimRig rig;
  EnterProgramming(rig);
  for (const auto byte : {WriteCodeMemoryHigh(0), std::uint8_t{0}, std::uint8_t{1}}) ShiftOutByte(rig.lines, byte);
  // The third byte has just started the write cycle, and no time is given for it to end.
  rig.lines.SetDtr(false);
  ASSERT_EQ(rig.chip.Violations().size(), 1u);
  EXPECT_NE(rig.chip.Violations()[0].find("RST dropped"), std::string::npos);
}

TEST(ChipModel, ReportsAClockPhaseShorterThan20CrystalPeriods) {
  SimRig rig;
  EnterProgramming(rig);
  rig.lines.SetRts(false);
  rig.lines.SetRts(true);  // no wait at all between the two edges
  // One violation, for the low phase: a phase is judged at the edge that ends it, and the last
  // high phase is still open.
  EXPECT_EQ(rig.chip.Violations().size(), 1u);
  ChipTiming slow;
  slow.crystalHz = 24e6;  // 0.83 us is enough at 24 MHz
  ChipModel fast(slow);
  fast.LinesChanged(0, LineLevels{true, true, false});
  // SCK was high for 1000 ns, which is 24 periods at 24 MHz but would be only 12 at 12 MHz.
  fast.LinesChanged(1000, LineLevels{true, false, false});
  EXPECT_TRUE(fast.Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
