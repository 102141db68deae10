// The simulated AT89S8252: what it makes of the lines, and the timing it insists on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "links/bitbang/BitBang.h"
#include "links/bitbang/DataPolling.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

// Reset high, then Programming Enable, as a job begins.
void EnterProgramming(SimRig& rig) {
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  rig.lines.SetDtr(true);
  rig.lines.DelayMs(10);
  SendInstruction(rig.pins, ProgrammingEnableFor(At89s8252));
}

TEST(ChipModel, WritesCodeBytesAtAddressBits12To0) {
  SimRig rig;
  EnterProgramming(rig);
  EXPECT_TRUE(rig.chip.ProgrammingEnabled());
  WriteCodeByte(rig.pins, At89s8252, 0x0010, 0x12);
  WriteCodeByte(rig.pins, At89s8252, 0x1FFF, 0x34);
  WriteCodeByte(rig.pins, At89s8252, 0x2000, 0x56);  // reaches 0000
  EXPECT_EQ(rig.chip.Code()[0x0010], 0x12);
  EXPECT_EQ(rig.chip.Code()[0x1FFF], 0x34);
  EXPECT_EQ(rig.chip.Code()[0x0000], 0x56);
  EXPECT_EQ(rig.chip.CodeBytesWritten(), 3u);
  EXPECT_TRUE(rig.chip.Violations().empty());
}

TEST(ChipModel, IgnoresInstructionsUntilProgrammingEnable) {
  SimRig rig;
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  rig.lines.SetDtr(true);
  rig.lines.DelayMs(10);
  WriteCodeByte(rig.pins, At89s8252, 0x0000, 0x00);
  EXPECT_EQ(rig.chip.Code()[0], 0xFF);
  // A new rise of reset needs a new Programming Enable.
  SendInstruction(rig.pins, ProgrammingEnableFor(At89s8252));
  rig.lines.SetDtr(false);
  rig.lines.SetDtr(true);
  WriteCodeByte(rig.pins, At89s8252, 0x0000, 0x00);
  EXPECT_EQ(rig.chip.Code()[0], 0xFF);
  EXPECT_EQ(rig.chip.Frames().size(), 3u);
}

TEST(ChipModel, ChipEraseSetsTheWholeMemoryToFF) {
  SimRig rig;
  rig.chip.LoadCode(std::vector<std::uint8_t>(8192, 0x00));
  EnterProgramming(rig);
  SendInstruction(rig.pins, ChipEraseFor(At89s8252));
  for (const auto byte : rig.chip.Code()) ASSERT_EQ(byte, 0xFF);
  EXPECT_EQ(rig.chip.ChipErases(), 1u);
}

TEST(ChipModel, ReportsAWriteBegunBeforeTheLastWriteCycleEnded) {
  SimRig rig;
  EnterProgramming(rig);
  for (const auto byte : {WriteCodeMemoryHigh(0), std::uint8_t{0}, std::uint8_t{1}}) ShiftOutByte(rig.pins, byte);
  ShiftOutByte(rig.pins, WriteCodeMemoryHigh(1));  // no 2.5 ms pause before it
  ASSERT_EQ(rig.chip.Violations().size(), 1u);
  EXPECT_NE(rig.chip.Violations()[0].find("before the last write cycle ended"), std::string::npos);
}

TEST(ChipModel, ReportsResetDroppedDuringAWriteCycle) {
  SimRig rig;
  EnterProgramming(rig);
  for (const auto byte : {WriteCodeMemoryHigh(0), std::uint8_t{0}, std::uint8_t{1}}) ShiftOutByte(rig.pins, byte);
  rig.lines.SetDtr(false);
  ASSERT_EQ(rig.chip.Violations().size(), 1u);
  EXPECT_NE(rig.chip.Violations()[0].find("RST dropped"), std::string::npos);
}

// A chip whose write cycle varies: each write draws its own from the spread, the same draws again
// for the same seed and others for another, and DATA polling answers busy to each write's own end.
TEST(ChipModel, AWriteCycleThatVariesIsEachWritesOwnAndRepeatsWithItsSeed) {
  const auto draws = [](std::uint64_t seed, bool crystalBetween) {
    SimRig rig;
    ChipTiming timing;
    timing.writeCycleMinMs = 0.5;
    timing.writeCycleMaxMs = 4.9;
    timing.writeCycleSeed = seed;
    rig.chip.SetTiming(timing);
    EnterProgramming(rig);
    std::vector<double> ms;
    std::size_t heard = 0;  // reads decided close enough to a write's end
    for (std::uint16_t i = 0; i < 200; ++i) {
      const std::uint8_t data = static_cast<std::uint8_t>(i | 0x80);
      if (i % 50 == 49) {
        WriteDataByte(rig.pins, At89s8252, i, data);  // EEPROM bytes draw too
      } else {
        const double writtenAt = SendTimedWrite(rig.pins, At89s8252, Memory::Code, i, data);
        const double cycle = rig.chip.WriteCycles().back().ms;
        // A read decided well before the cycle's end, or well after it (the virtual clock moves
        // with each reading, so a read takes a little longer than its phases).
        const bool before = i % 2 == 0;
        const double at = cycle + (before ? -0.3 : 0.3);
        const double wait = at - (rig.lines.ElapsedMs() - writtenAt) -
                            FirstReadLeadPhases(At89s8252.instructionLength) * BitPhaseMs + 2 * BitPhaseMs;
        if (wait >= 0) {
          rig.lines.DelayMs(wait);
          EXPECT_EQ(ReadMemoryByte(rig.pins, At89s8252, Memory::Code, i) == data, !before)
              << i << ", " << cycle << " ms";
          ++heard;
        }
        rig.lines.DelayMs(5);
      }
      if (crystalBetween) rig.chip.SetCrystalHz(12e6);  // the rest of the timing stays, draws go on
    }
    for (const auto& cycle : rig.chip.WriteCycles()) ms.push_back(cycle.ms);
    EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
    EXPECT_GT(heard, 100u);
    return ms;
  };
  const std::vector<double> first = draws(7, false);
  ASSERT_EQ(first.size(), 200u);
  EXPECT_GE(*std::min_element(first.begin(), first.end()), 0.5);
  EXPECT_LT(*std::max_element(first.begin(), first.end()), 4.9);
  // Spread over the range, not bunched: each fifth of it holds some of the 200.
  for (int fifth = 0; fifth < 5; ++fifth) {
    const double low = 0.5 + fifth * 0.88;
    EXPECT_GE(std::count_if(first.begin(), first.end(), [&](double ms) { return ms >= low && ms < low + 0.88; }), 20)
        << fifth;
  }
  EXPECT_EQ(draws(7, true), first);
  EXPECT_NE(draws(8, false), first);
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

// The frames are as long as the description's instructions, counted from reset, and a read
// answers in its last byte: MISO stays at rest through the bytes before it.
TEST(ChipModel, FramesAreTheDescriptionsInstructionLengthAndAReadAnswersInTheLast) {
  ChipDescription fourBytes = At89s8252;
  fourBytes.name = "four-byte";
  fourBytes.codeSize = 4096;
  fourBytes.eepromSize = 0;
  fourBytes.instructionLength = 4;
  SimRig rig;
  rig.chip = ChipModel(fourBytes);
  EXPECT_EQ(rig.chip.Code().size(), 4096u);
  EXPECT_TRUE(rig.chip.Data().empty());
  std::vector<std::uint8_t> code(4096, 0xFF);
  code[0x0123] = 0x5A;
  rig.chip.LoadCode(code);

  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  rig.lines.SetDtr(true);
  rig.lines.DelayMs(10);
  for (const std::uint8_t byte : {0xAC, 0x53, 0x00}) ShiftOutByte(rig.pins, byte);
  EXPECT_TRUE(rig.chip.Frames().empty());  // three bytes are not yet an instruction
  ShiftOutByte(rig.pins, 0x00);
  ASSERT_EQ(rig.chip.Frames().size(), 1u);
  EXPECT_EQ(rig.chip.Frames()[0], (ChipModel::Frame{0xAC, 0x53, 0x00, 0x00}));
  EXPECT_TRUE(rig.chip.ProgrammingEnabled());

  ShiftOutByte(rig.pins, ReadCodeMemoryHigh(0x0123));
  ShiftOutByte(rig.pins, 0x23);
  EXPECT_EQ(ShiftInByte(rig.pins), 0xFF);  // the third byte: no answer yet
  EXPECT_EQ(ShiftInByte(rig.pins), 0x5A);
  ASSERT_EQ(rig.chip.Frames().size(), 2u);
  EXPECT_EQ(rig.chip.Frames()[1].size(), 4u);
  EXPECT_EQ(rig.chip.ReadsAnswered(), 1u);
  EXPECT_TRUE(rig.chip.Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
