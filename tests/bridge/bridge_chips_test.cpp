// The firmware's table of chips (firmware/bridge_chips.h, plain C) held to the program's
// (base/ChipTable.h): the board encodes each chip's instructions and takes its ways in from its
// own copy, so a figure changed in one and not in the other would reach the chip unseen.
#include <gtest/gtest.h>

#include <cmath>

#include "base/ChipTable.h"
#include "firmware/bridge_chips.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan::test {
namespace {

constexpr bridge_chip FirmwareChips[CHIP_COUNT] = BRIDGE_CHIP_TABLE;

int FormatOf(InstructionFormat format) {
  switch (format) {
    case InstructionFormat::HighAddressInOpcode: return FORMAT_HIGH_ADDRESS_IN_OPCODE;
    case InstructionFormat::SixHighBitsInOpcode: return FORMAT_SIX_HIGH_BITS;
    case InstructionFormat::OpcodeThenAddress: break;
  }
  return FORMAT_OPCODE_THEN_ADDRESS;
}

int PinOf(ChipPin pin) { return pin == ChipPin::Reset ? PIN_RESET : pin == ChipPin::Clock ? PIN_CLOCK : PIN_DATA; }

TEST(BridgeChips, TheFirmwaresTableIsTheChipTableInTheSameOrder) {
  ASSERT_EQ(ChipTable.size(), std::size_t{CHIP_COUNT});
  EXPECT_STREQ(ChipTable[CHIP_S8252]->name, "89s8252");
  EXPECT_STREQ(ChipTable[CHIP_S51]->name, "89s51");
  EXPECT_STREQ(ChipTable[CHIP_S52]->name, "89s52");
  EXPECT_STREQ(ChipTable[CHIP_S53]->name, "89s53");
  for (std::size_t at = 0; at < ChipTable.size(); ++at) {
    const ChipDescription& chip = *ChipTable[at];
    const bridge_chip& board = FirmwareChips[at];
    SCOPED_TRACE(chip.name);
    EXPECT_EQ(board.format, FormatOf(chip.format));
    EXPECT_EQ(board.address_bits, chip.codeAddressBits);
    EXPECT_EQ(board.code_bytes, chip.codeSize);
    EXPECT_EQ(board.data_bytes, chip.eepromSize);
    // The board's pages are 256 bytes, sent in two halves.
    EXPECT_EQ(board.has_pages != 0, chip.pageSize != 0);
    if (chip.pageSize != 0) {
      EXPECT_EQ(chip.pageSize, 256u);
    }
    EXPECT_EQ(board.poll_limit_us, std::lround(chip.pollLimitMs * 1000));
    for (const Entry entry : {Entry::Erase, Entry::Program, Entry::Image}) {
      const EntrySequence& steps = EntryOf(chip, entry);
      const bridge_entry& boards = board.entries[static_cast<int>(entry)];
      ASSERT_EQ(boards.count, steps.count) << static_cast<int>(entry);
      for (std::size_t step = 0; step < steps.count; ++step) {
        EXPECT_EQ(boards.steps[step].pin, PinOf(steps.steps[step].pin)) << static_cast<int>(entry) << " " << step;
        EXPECT_EQ(boards.steps[step].high != 0, steps.steps[step].high) << static_cast<int>(entry) << " " << step;
        EXPECT_EQ(boards.steps[step].wait_ms, steps.steps[step].thenWaitMs) << static_cast<int>(entry) << " " << step;
      }
    }
  }
  // The entry kinds as Enter numbers them: the firmware's ENTRY_ERASE, ENTRY_PROGRAM, ENTRY_IMAGE.
  EXPECT_EQ(static_cast<int>(Entry::Erase), 0);
  EXPECT_EQ(static_cast<int>(Entry::Program), 1);
  EXPECT_EQ(static_cast<int>(Entry::Image), 2);
}

}  // namespace
}  // namespace drelvan::test
