// Reading over CTS, the EEPROM and lock-bit instructions, and DATA polling, on the lines.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/ChipTable.h"
#include "links/bitbang/DataPolling.h"
#include "links/bitbang/SerialPins.h"
#include "protocol/MemoryInstructions.h"
#include "tests/support/ErrorText.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

using Kind = PlatformCall::Kind;

// The encodings written out from the datasheet's instruction table, for the chip's description.
TEST(MemoryInstructions, EncodeAsTheDatasheetsTable) {
  struct Case {
    const char* name;
    Instruction actual, expected;
  };
  const ChipDescription& chip = At89s8252;
  const Case cases[] = {
      {"read code 0000", ReadInstruction(chip, Memory::Code, 0x0000), {0x01, 0x00, 0x00}},
      {"read code 1234", ReadInstruction(chip, Memory::Code, 0x1234), {0x91, 0x34, 0x00}},
      {"read code 1FFF", ReadInstruction(chip, Memory::Code, 0x1FFF), {0xF9, 0xFF, 0x00}},
      {"read code 2000 is 0000", ReadInstruction(chip, Memory::Code, 0x2000),
       {0x01, 0x00, 0x00}},
      {"read data 000", ReadInstruction(chip, Memory::Data, 0x000), {0x05, 0x00, 0x00}},
      {"read data 5A5", ReadInstruction(chip, Memory::Data, 0x5A5), {0x2D, 0xA5, 0x00}},
      {"read data 7FF", ReadInstruction(chip, Memory::Data, 0x7FF), {0x3D, 0xFF, 0x00}},
      {"read data 800 is 000", ReadInstruction(chip, Memory::Data, 0x800),
       {0x05, 0x00, 0x00}},
      {"write code 0123", WriteInstruction(chip, Memory::Code, 0x0123, 0x5A),
       {0x0A, 0x23, 0x5A}},
      {"write data 123", WriteInstruction(chip, Memory::Data, 0x123, 0x77),
       {0x0E, 0x23, 0x77}},
      {"write data 7FF", WriteInstruction(chip, Memory::Data, 0x7FF, 0x00),
       {0x3E, 0xFF, 0x00}},
      {"lock mode 2", WriteLockBits(chip, 2), {0xAC, 0x7F, 0x00}},
      {"lock mode 3", WriteLockBits(chip, 3), {0xAC, 0x3F, 0x00}},
      {"lock mode 4", WriteLockBits(chip, 4), {0xAC, 0x1F, 0x00}},
      {"programming enable", ProgrammingEnableFor(chip), {0xAC, 0x53, 0x00}},
      {"chip erase", ChipEraseFor(chip), {0xAC, 0x04, 0x00}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

// A chip whose instructions are four bytes long is not given the AT89S8252's three with a byte
// tacked on: its instructions mean other things.
TEST(MemoryInstructions, AChipOfAnotherInstructionLengthGetsNoInstructionOfTheAT89S8252s) {
  ChipDescription fourBytes = At89s8252;
  fourBytes.name = "four-byte";
  fourBytes.instructionLength = 4;
  const std::string refused = "no encoding of the four-byte's 4-byte instructions";
  EXPECT_EQ(ErrorText([&] { ProgrammingEnableFor(fourBytes); }), refused);
  EXPECT_EQ(ErrorText([&] { ChipEraseFor(fourBytes); }), refused);
  EXPECT_EQ(ErrorText([&] { ReadInstruction(fourBytes, Memory::Code, 0); }), refused);
  EXPECT_EQ(ErrorText([&] { WriteInstruction(fourBytes, Memory::Code, 0, 0); }), refused);
  EXPECT_EQ(ErrorText([&] { WriteLockBits(fourBytes, 2); }), refused);
}

// Three bytes or four, as the AT89S8252's and the AT89S51/52's instructions are; an instruction
// is its bytes and its length, so three bytes are never equal to the same three and a fourth.
TEST(Instruction, HoldsThreeOrFourBytesAndIsEqualOnlyToTheSameBytesOfTheSameLength) {
  constexpr Instruction three{0xAC, 0x53, 0x00};
  constexpr Instruction four{0xAC, 0x53, 0x00, 0x69};
  static_assert(three.size() == 3 && four.size() == 4);
  EXPECT_EQ(std::vector<std::uint8_t>(three.begin(), three.end()), (std::vector<std::uint8_t>{0xAC, 0x53, 0x00}));
  EXPECT_EQ(std::vector<std::uint8_t>(four.begin(), four.end()), (std::vector<std::uint8_t>{0xAC, 0x53, 0x00, 0x69}));
  EXPECT_EQ(three.back(), 0x00);
  EXPECT_EQ(four.back(), 0x69);
  EXPECT_EQ(four[1], 0x53);

  EXPECT_EQ(three, (Instruction{0xAC, 0x53, 0x00}));
  EXPECT_NE(three, (Instruction{0xAC, 0x53, 0x01}));
  EXPECT_NE(three, (Instruction{0xAC, 0x53, 0x00, 0x00}));
  EXPECT_NE(Instruction{}, Instruction::Zeros(3));
  EXPECT_EQ(Instruction::Zeros(4), (Instruction{0, 0, 0, 0}));
  EXPECT_EQ(Instruction::Zeros(9).size(), Instruction::MostBytes);

  Instruction filled = Instruction::Zeros(4);
  for (std::size_t at = 0; at < filled.size(); ++at) filled[at] = four[at];
  EXPECT_EQ(filled, four);
}

// Each job's way in is the one its chip's description gives: the AT89S8252's are each job's
// order of the lines, as the erase, flash and read tests see them on the wire.
TEST(EntryOf, GivesEachJobTheWayInOfItsChipsDescription) {
  const auto steps = [](const EntrySequence& sequence) {
    std::vector<std::tuple<ChipPin, bool, double>> list;
    for (const EntryStep& step : sequence) list.emplace_back(step.pin, step.high, step.thenWaitMs);
    return list;
  };
  using Steps = std::vector<std::tuple<ChipPin, bool, double>>;
  EXPECT_EQ(steps(EntryOf(At89s8252, Entry::Erase)), (Steps{{ChipPin::Clock, false, 10}, {ChipPin::Reset, true, 100}}));
  EXPECT_EQ(steps(EntryOf(At89s8252, Entry::Program)), (Steps{{ChipPin::Clock, true, 100}, {ChipPin::Reset, true, 100}}));
  EXPECT_EQ(steps(EntryOf(At89s8252, Entry::Image)), (Steps{{ChipPin::Reset, true, 100}, {ChipPin::DataIn, false, 100}}));

  ChipDescription other = At89s8252;
  other.eraseEntry = {{{{ChipPin::Reset, true, 1}}}, 1};
  other.programEntry = {{{{ChipPin::Reset, true, 2}}}, 1};
  other.imageEntry = {{{{ChipPin::Reset, true, 3}}}, 1};
  EXPECT_EQ(&EntryOf(other, Entry::Erase), &other.eraseEntry);
  EXPECT_EQ(&EntryOf(other, Entry::Program), &other.programEntry);
  EXPECT_EQ(&EntryOf(other, Entry::Image), &other.imageEntry);
}

// The table --chip will read: each entry found by its name, in either case, and nothing else;
// the AT89S8252 first, the default.
TEST(ChipTable, FindsEachChipByItsNameAndNoOther) {
  ASSERT_FALSE(ChipTable.empty());
  EXPECT_EQ(ChipTable.front(), &At89s8252);
  for (const ChipDescription* chip : ChipTable) {
    EXPECT_EQ(FindChip(chip->name), chip) << chip->name;
    std::string upper = chip->name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindChip(upper), chip) << upper;
  }
  for (const std::string_view name : {"89s8252", "89s51", "89s52", "89s53"}) {
    ASSERT_NE(FindChip(name), nullptr) << name;
    EXPECT_EQ(FindChip(name)->name, name);
  }
  EXPECT_EQ(FindChip("89S52"), &At89s52);
  for (const char* unknown : {"", "89s825", "89s82520", "89s5", "89s520", "89s8253", "89s52 ", "89s8252 "}) {
    EXPECT_EQ(FindChip(unknown), nullptr) << "'" << unknown << "'";
  }
}

// MISO as a test wants it: the bits of one byte, MSB first, one per CTS read.
struct ScriptedMiso : CtsSource {
  std::uint8_t value = 0;
  mutable int reads = 0;
  bool Cts(std::int64_t) const override { return ((value >> (7 - reads++ % 8)) & 1) != 0; }
};

TEST(ShiftInByte, ReadsEachBitWhileTheClockIsLowMsbFirst) {
  for (const std::uint8_t value : {0x00, 0xFF, 0xA5, 0x01}) {
    SimRig rig;
    ScriptedMiso miso;
    miso.value = value;
    rig.Com2().cts = &miso;
    ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
    ShiftOutByte(rig.pins, 0x01);  // leaves the clock high and the data line at 0
    rig.platform.ClearCalls();
    const double start = rig.lines.ElapsedMs();
    EXPECT_EQ(ShiftInByte(rig.pins), value);
    EXPECT_GE(rig.lines.ElapsedMs() - start, 0.25);

    // Only the clock moves, and every read stands between its falling and its rising edge,
    // at least a phase after the fall.
    EXPECT_EQ(rig.AcceptedChanges(), Changes("cC cC cC cC cC cC cC cC"));
    const auto& calls = rig.platform.Calls();
    int reads = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind != Kind::ReadCts) continue;
      ++reads;
      ASSERT_GE(i, 1u);
      ASSERT_LT(i + 1, calls.size());
      EXPECT_EQ(calls[i - 1].change, LineChange::ClearRts);
      EXPECT_EQ(calls[i + 1].change, LineChange::SetRts);
      EXPECT_GE(calls[i].ns - calls[i - 1].ns, 10'000);
    }
    EXPECT_EQ(reads, 8);
  }
}

TEST(ReadMemoryByte, ReadsBackWhatTheChipHolds) {
  SimRig rig;
  std::vector<std::uint8_t> code(8192), data(2048);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 5 + i / 256);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xFF - i * 3);
  rig.chip.LoadCode(code);
  rig.chip.LoadData(data);
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  rig.lines.SetRts(true);
  rig.lines.SetDtr(true);
  SendInstruction(rig.pins, ProgrammingEnableFor(At89s8252));
  for (const std::uint16_t address : {0x0000, 0x00FF, 0x0100, 0x07FF, 0x1234, 0x1FFF}) {
    EXPECT_EQ(ReadMemoryByte(rig.pins, At89s8252, Memory::Code, address), code[address]) << address;
    EXPECT_EQ(ReadMemoryByte(rig.pins, At89s8252, Memory::Data, address & 0x7FF), data[address & 0x7FF]) << address;
  }
  EXPECT_TRUE(rig.chip.Violations().empty());
  EXPECT_EQ(rig.lines.FailedLineOperations(), 0);
}

TEST(PollWrite, EndsOnceTheWriteCycleIsOverOrSaysWhyNot) {
  struct Case {
    Memory memory;
    double cycleMs;
    long unplugAfter;  // line changes before the adapter goes; negative: never
    PollResult result;
    double atLeastMs;  // the poll's own time, from the end of the write instruction
  };
  const Case cases[] = {
      {Memory::Code, 2.5, -1, PollResult::Done, 2.5},
      {Memory::Code, 1.0, -1, PollResult::Done, 1.0},
      {Memory::Data, 2.5, -1, PollResult::Done, 2.5},
      // Past the limit the poll goes on until the write ends, or 20 ms more have passed.
      {Memory::Code, 6.0, -1, PollResult::Late, 6.0},
      {Memory::Code, 20.0, -1, PollResult::Late, 20.0},
      {Memory::Code, 30.0, -1, PollResult::StillBusy, 25.0},
      {Memory::Code, 2.5, 2 + 75 + 75 + 40, PollResult::PortFailed, 0},
  };
  for (const Case& c : cases) {
    SimRig rig;
    ChipTiming timing;
    timing.writeCycleMs = c.cycleMs;
    rig.chip.SetTiming(timing);
    rig.Com2().failAfter = c.unplugAfter;
    ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
    rig.lines.SetRts(true);
    rig.lines.SetDtr(true);
    SendInstruction(rig.pins, ProgrammingEnableFor(At89s8252));
    const double writtenAt = SendTimedWrite(rig.pins, At89s8252, c.memory, 0x0123, 0x3C);
    const PollOutcome outcome = PollWrite(rig.pins, At89s8252, c.memory, 0x0123, 0x3C, writtenAt);
    EXPECT_EQ(outcome.result, c.result) << c.cycleMs;
    EXPECT_GE(rig.lines.ElapsedMs() - writtenAt, c.atLeastMs) << c.cycleMs;
    if (c.result == PollResult::PortFailed) continue;
    // The answer that read done came after the write had ended; a busy one before.
    EXPECT_GE(outcome.ms, c.atLeastMs) << c.cycleMs;
    EXPECT_LT(outcome.lastBusyMs, c.cycleMs) << c.cycleMs;
    // The poll never began another instruction during the write cycle, and ended with the
    // write over, unless it gave up on it.
    rig.lines.SetDtr(false);
    EXPECT_EQ(rig.chip.Violations().empty(), c.result != PollResult::StillBusy) << c.cycleMs;
    EXPECT_GE(rig.chip.ReadsAnswered(), 1u);
  }
}

// The virtual clock, which jumps once by stallNs when armed: the thread held off its core.
struct StallingClock : VirtualClock {
  std::int64_t stallNs = 0;
  std::int64_t stalled = 0;
  bool armed = false;
  std::int64_t Read() override {
    if (armed) stalled += stallNs;
    armed = false;
    return VirtualClock::Read() + stalled;
  }
  std::int64_t Now() const override { return VirtualClock::Now() + stalled; }
};

// MISO as the chip puts it out; the first read of it arms the clock's stall.
struct StallAfterFirstRead : CtsSource {
  const ChipModel& chip;
  StallingClock& clock;
  mutable bool done = false;
  StallAfterFirstRead(const ChipModel& c, StallingClock& k) : chip(c), clock(k) {}
  bool Cts(std::int64_t ns) const override {
    if (!done) clock.armed = done = true;
    return chip.Cts(ns);
  }
};

TEST(PollWrite, AStallAfterABusyAnswerDoesNotMakeAWriteThatEndedLookSlow) {
  StallingClock clock;
  clock.stallNs = 6'000'000;  // longer than the poll's limit, after the first answer: busy
  SimPlatform platform(clock);
  ChipModel chip;
  StallAfterFirstRead miso(chip, clock);
  VirtualPort& port = platform.AddPort("COM2");
  port.device = &chip;
  port.cts = &miso;
  SerialLines lines(platform);
  lines.StartTimer();
  ASSERT_TRUE(lines.OpenPort("COM2:9600,N,8,1"));
  lines.SetRts(true);
  lines.SetDtr(true);
  SerialPins pins(lines);
  SendInstruction(pins, ProgrammingEnableFor(At89s8252));
  const double writtenAt = SendTimedWrite(pins, At89s8252, Memory::Code, 0x0042, 0x24);
  EXPECT_EQ(PollWrite(pins, At89s8252, Memory::Code, 0x0042, 0x24, writtenAt).result, PollResult::Done);
  EXPECT_EQ(chip.ReadsAnswered(), 2u);  // the busy answer, then the byte
  EXPECT_TRUE(chip.Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
