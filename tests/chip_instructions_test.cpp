// Each chip's instructions as its datasheet's instruction table writes them, the chips' ways in,
// and what each chip refuses because it does not have it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ChipTable.h"
#include "protocol/MemoryInstructions.h"
#include "protocol/ProgrammerLink.h"
#include "tests/support/ErrorText.h"

namespace drelvan::test {
namespace {

struct Case {
  const char* source;  // the datasheet's table the row is read from
  const char* what;
  Instruction actual, expected;
};

void ExpectRows(const ChipDescription& chip, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << chip.name << ": " << c.what << " (" << c.source << ")";
    EXPECT_EQ(c.actual.size(), chip.instructionLength) << chip.name << ": " << c.what;
  }
}

// Byte mode: opcode, xxx A12..A8, A7..A0, data; x sent as 0.
TEST(ChipInstructions, TheAT89S52sAreItsFourByteTable) {
  const ChipDescription& chip = At89s52;
  ExpectRows(chip, {
      {"1919D Table 24-1", "programming enable", ProgrammingEnableFor(chip), {0xAC, 0x53, 0x00, 0x00}},
      {"1919D Table 24-1", "chip erase, 100x xxxx", ChipEraseFor(chip), {0xAC, 0x80, 0x00, 0x00}},
      {"1919D Table 24-1", "read code 0000", ReadInstruction(chip, Memory::Code, 0x0000), {0x20, 0x00, 0x00, 0x00}},
      {"1919D Table 24-1", "read code 1234", ReadInstruction(chip, Memory::Code, 0x1234), {0x20, 0x12, 0x34, 0x00}},
      {"1919D Table 24-1", "read code 1FFF", ReadInstruction(chip, Memory::Code, 0x1FFF), {0x20, 0x1F, 0xFF, 0x00}},
      {"1919D Table 24-1", "read code 2000: A13 is not carried", ReadInstruction(chip, Memory::Code, 0x2000),
       {0x20, 0x00, 0x00, 0x00}},
      {"1919D Table 24-1", "write code 1ABC", WriteInstruction(chip, Memory::Code, 0x1ABC, 0x5A),
       {0x40, 0x1A, 0xBC, 0x5A}},
      {"1919D Table 24-1 note 1", "lock mode 2, B1 B2 = 01", WriteLockBits(chip, 2), {0xAC, 0xE1, 0x00, 0x00}},
      {"1919D Table 24-1 note 1", "lock mode 3, B1 B2 = 10", WriteLockBits(chip, 3), {0xAC, 0xE2, 0x00, 0x00}},
      {"1919D Table 24-1 note 1", "lock mode 4, B1 B2 = 11", WriteLockBits(chip, 4), {0xAC, 0xE3, 0x00, 0x00}},
      {"1919D Table 24-1, p. 21", "signature maker at 000", ReadSignature(chip, 0x000), {0x28, 0x00, 0x00, 0x00}},
      {"1919D Table 24-1, p. 21", "signature device at 100", ReadSignature(chip, 0x100), {0x28, 0x01, 0x00, 0x00}},
      {"1919D Table 24-1, p. 21", "signature third at 200", ReadSignature(chip, 0x200), {0x28, 0x02, 0x00, 0x00}},
      {"2487A Table 8", "device byte in the older layout, index 1", ReadSignature(chip, 0x080),
       {0x28, 0x00, 0x80, 0x00}},
  });
  // The page instructions are the opcode and the high address; 256 bytes follow.
  EXPECT_EQ(WritePageHeader(chip, 0x1F00), (PageHeader{0x50, 0x1F}));  // 1919D Table 24-1
  EXPECT_EQ(ReadPageHeader(chip, 0x0100), (PageHeader{0x30, 0x01}));   // 1919D Table 24-1
  EXPECT_EQ(WritePageHeader(chip, 0x0000), (PageHeader{0x50, 0x00}));
}

// The AT89S51's address byte is xxxx A11..A8: the chip ignores A12, so its instructions carry none.
TEST(ChipInstructions, TheAT89S51sAreTheAT89S52sWithoutA12) {
  const ChipDescription& chip = At89s51;
  ExpectRows(chip, {
      {"2487D p. 20", "programming enable", ProgrammingEnableFor(chip), {0xAC, 0x53, 0x00, 0x00}},
      {"2487D p. 20", "chip erase", ChipEraseFor(chip), {0xAC, 0x80, 0x00, 0x00}},
      {"2487A Table 8", "read code 0FFF", ReadInstruction(chip, Memory::Code, 0x0FFF), {0x20, 0x0F, 0xFF, 0x00}},
      {"2487A Table 8", "read code 1000: A12 is not carried", ReadInstruction(chip, Memory::Code, 0x1000),
       {0x20, 0x00, 0x00, 0x00}},
      {"2487A Table 8", "write code 0ABC", WriteInstruction(chip, Memory::Code, 0x0ABC, 0xC3),
       {0x40, 0x0A, 0xBC, 0xC3}},
      {"2487A Table 8 note 2", "lock mode 2", WriteLockBits(chip, 2), {0xAC, 0xE1, 0x00, 0x00}},
      {"2487A Table 8 note 2", "lock mode 4", WriteLockBits(chip, 4), {0xAC, 0xE3, 0x00, 0x00}},
      {"2487D p. 20, Table 17-1", "signature device at 100", ReadSignature(chip, 0x100), {0x28, 0x01, 0x00, 0x00}},
  });
  EXPECT_EQ(WritePageHeader(chip, 0x0F00), (PageHeader{0x50, 0x0F}));  // 2487D p. 20
  EXPECT_EQ(ReadPageHeader(chip, 0x0A00), (PageHeader{0x30, 0x0A}));
}

// Three bytes, A12..A8 A13 above a 2-bit opcode. Below 2000H these are the AT89S8252's code
// instructions; above it they are the AT89S8252's EEPROM instructions' bytes.
TEST(ChipInstructions, TheAT89S53sCarryA13BelowA8) {
  const ChipDescription& chip = At89s53;
  ExpectRows(chip, {
      {"0787E p. 21", "programming enable", ProgrammingEnableFor(chip), {0xAC, 0x53, 0x00}},
      {"0787E p. 21", "chip erase, xxxx x100", ChipEraseFor(chip), {0xAC, 0x04, 0x00}},
      {"0787E p. 21", "read code 0000", ReadInstruction(chip, Memory::Code, 0x0000), {0x01, 0x00, 0x00}},
      {"0787E p. 21", "read code 1234", ReadInstruction(chip, Memory::Code, 0x1234), {0x91, 0x34, 0x00}},
      {"0787E p. 21", "read code 2000: A13 at bit 2", ReadInstruction(chip, Memory::Code, 0x2000),
       {0x05, 0x00, 0x00}},
      {"0787E p. 21", "read code 2FFF", ReadInstruction(chip, Memory::Code, 0x2FFF), {0x7D, 0xFF, 0x00}},
      {"0787E p. 21", "write code 1FFF", WriteInstruction(chip, Memory::Code, 0x1FFF, 0x12), {0xFA, 0xFF, 0x12}},
      {"0787E p. 21", "write code 2123, the S8252's write data 123", WriteInstruction(chip, Memory::Code, 0x2123, 0x77),
       {0x0E, 0x23, 0x77}},
      {"0787E p. 21", "lock mode 2, LB1", WriteLockBits(chip, 2), {0xAC, 0x7F, 0x00}},
      {"0787E p. 21", "lock mode 3, LB1 LB2", WriteLockBits(chip, 3), {0xAC, 0x3F, 0x00}},
      {"0787E p. 21", "lock mode 4, LB1 LB2 LB3", WriteLockBits(chip, 4), {0xAC, 0x1F, 0x00}},
  });
}

// What a chip does not have, it is not sent: no EEPROM, signature or page instruction of
// another chip's set goes to it.
TEST(ChipInstructions, AChipIsRefusedWhatItDoesNotHave) {
  for (const ChipDescription* chip : {&At89s51, &At89s52, &At89s53}) {
    const std::string noEeprom = std::string("the ") + chip->name + " has no EEPROM";
    EXPECT_EQ(ErrorText([&] { ReadInstruction(*chip, Memory::Data, 0x123); }), noEeprom);
    EXPECT_EQ(ErrorText([&] { WriteInstruction(*chip, Memory::Data, 0x123, 0); }), noEeprom);
  }
  for (const ChipDescription* chip : {&At89s8252, &At89s53}) {
    EXPECT_EQ(ErrorText([&] { ReadSignature(*chip, 0x000); }),
              std::string("the ") + chip->name + " has no signature to read in serial mode");
    EXPECT_EQ(ErrorText([&] { WritePageHeader(*chip, 0x0000); }), std::string("the ") + chip->name + " has no page mode");
    EXPECT_EQ(ErrorText([&] { ReadPageHeader(*chip, 0x0000); }), std::string("the ") + chip->name + " has no page mode");
  }
  // A page is always bytes 0 to 255: one that does not start at byte 0 cannot be sent.
  EXPECT_EQ(ErrorText([&] { WritePageHeader(At89s52, 0x0180); }),
            "a page of the 89s52 starts at a multiple of 256, not at 0180");
  // Mode 1 (E0) is never sent; what it does is not stated.
  EXPECT_EQ(ErrorText([&] { WriteLockBits(At89s52, 1); }),
            "lock mode 1 does not exist on the 89s52; the modes that lock are 2, 3 and 4");
  EXPECT_EQ(ErrorText([&] { WriteLockBits(At89s8252, 5); }),
            "lock mode 5 does not exist on the 89s8252; the modes that lock are 2, 3 and 4");
}

// "Each of the lock bit modes needs to be activated sequentially before Mode 4 can be executed"
// (1919D p. 27); the AT89S8252 and AT89S53 set a mode's bits in one instruction.
TEST(ChipInstructions, LockModesAreClimbedInTurnOnlyWhereTheChipAsks) {
  using Modes = std::vector<int>;
  for (const ChipDescription* chip : {&At89s51, &At89s52}) {
    EXPECT_EQ(LockModesToReach(*chip, 2), (Modes{2})) << chip->name;
    EXPECT_EQ(LockModesToReach(*chip, 3), (Modes{2, 3})) << chip->name;
    EXPECT_EQ(LockModesToReach(*chip, 4), (Modes{2, 3, 4})) << chip->name;
  }
  for (const ChipDescription* chip : {&At89s8252, &At89s53}) {
    EXPECT_EQ(LockModesToReach(*chip, 3), (Modes{3})) << chip->name;
    EXPECT_EQ(LockModesToReach(*chip, 4), (Modes{4})) << chip->name;
  }
}

// Only 0110 1001 on MISO during byte 4 proves an AT89S51/52 (1919D Table 24-1); the AT89S8252
// and AT89S53 answer nothing, so no byte proves them.
TEST(ChipInstructions, OnlyTheAnswerOfAChipThatAnswersProvesIt) {
  for (const ChipDescription* chip : {&At89s51, &At89s52}) {
    EXPECT_TRUE(EnableAnswerProvesChip(*chip, 0x69)) << chip->name;
    for (const std::uint8_t other : {0x00, 0xFF, 0x96, 0x68, 0x53}) {
      EXPECT_FALSE(EnableAnswerProvesChip(*chip, other)) << chip->name << " " << int{other};
    }
  }
  for (const ChipDescription* chip : {&At89s8252, &At89s53}) {
    for (const std::uint8_t any : {0x00, 0xFF, 0x69}) EXPECT_FALSE(EnableAnswerProvesChip(*chip, any)) << chip->name;
  }
}

// After RST rises, SCK low for at least 64 system clocks (1919D p. 27, 2487D p. 20), and 10 ms
// for an external clock (1919D p. 22): SCK is low before reset rises and stays low until
// Programming Enable, on every way in of the chips that state the rule and of the AT89S53, whose
// datasheet is silent (docs/chips.md takes the same order for it).
TEST(ChipEntries, KeepTheClockLowFromBeforeResetRisesForSixtyFourClocksAtTheSlowestCrystal) {
  for (const ChipDescription* chip : {&At89s51, &At89s52, &At89s53}) {
    for (const Entry entry : {Entry::Erase, Entry::Program, Entry::Image}) {
      bool clockLow = false, resetHigh = false;
      double lowAfterResetMs = 0;
      for (const EntryStep& step : EntryOf(*chip, entry)) {
        if (step.pin == ChipPin::Clock) {
          EXPECT_FALSE(step.high) << chip->name << ": the clock rises in a way in";
          EXPECT_FALSE(resetHigh) << chip->name << ": the clock moves after reset rose";
          clockLow = true;
        }
        if (step.pin == ChipPin::Reset && step.high) {
          EXPECT_TRUE(clockLow) << chip->name << ": reset rises before the clock is low";
          resetHigh = true;
        }
        if (resetHigh) lowAfterResetMs += step.thenWaitMs;
      }
      EXPECT_TRUE(resetHigh) << chip->name;
      const double sixtyFourClocksMs = 64 / (chip->lowestCrystalMhz * 1000);
      EXPECT_GE(lowAfterResetMs, sixtyFourClocksMs) << chip->name;
      EXPECT_GE(lowAfterResetMs, 10) << chip->name;
    }
  }
}

// tSWC max 64 tCLCL + 400 us (1919D Table 25-1): 421.3 us at 3 MHz, 405.3 us at 12 MHz, under the
// 0.5 ms fixed wait; the AT89S8252 and AT89S53 give no maximum.
TEST(ChipDescriptions, TheByteWriteBoundFollowsTheCrystalWhereTheDatasheetGivesOne) {
  for (const ChipDescription* chip : {&At89s51, &At89s52}) {
    EXPECT_NEAR(chip->ByteWriteCycleMs(3e6), 0.4213, 0.0001) << chip->name;
    EXPECT_NEAR(chip->ByteWriteCycleMs(12e6), 0.4053, 0.0001) << chip->name;
    EXPECT_LE(chip->ByteWriteCycleMs(chip->lowestCrystalMhz * 1e6), chip->byteWriteMs) << chip->name;
    EXPECT_GE(chip->pageWriteMs, static_cast<double>(chip->pageSize) * chip->ByteWriteCycleMs(3e6)) << chip->name;
  }
  for (const ChipDescription* chip : {&At89s8252, &At89s53}) EXPECT_EQ(chip->ByteWriteCycleMs(12e6), 0) << chip->name;
}

}  // namespace
}  // namespace drelvan::test
