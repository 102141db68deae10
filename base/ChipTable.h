#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/ChipDescription.h"

namespace drelvan {

// The figures of each entry are from Atmel's datasheets, gathered with their pages in
// docs/chips.md; where a datasheet leaves a point open, the entry takes the side that file names.

// The AT89S51/52's way in, for every job: SCK low before RST rises and for 10 ms before it (the
// datasheet's 64 clocks after the rise, 21 us at 3 MHz, are covered by the 100 ms after it, as is
// an external clock's 10 ms); flash bin then holds the data line low, as on the AT89S8252.
// 1919D p. 22 and p. 27; 2487D p. 20.
inline constexpr EntrySequence SckLowBeforeReset{{{{ChipPin::Clock, false, 10}, {ChipPin::Reset, true, 100}}}, 2};
inline constexpr EntrySequence SckLowBeforeResetThenDataLow{
    {{{ChipPin::Clock, false, 10}, {ChipPin::Reset, true, 100}, {ChipPin::DataIn, false, 100}}}, 3};

// The AT89S51 (datasheet 2487D; its timing table from 2487C). 4 KB of code, no EEPROM.
inline constexpr ChipDescription At89s51{
    .name = "89s51",
    .codeSize = 4096,  // 0000H-0FFFH (2487D p. 17, Table 17-1)
    .eepromSize = 0,
    // 4-byte instructions (2487D p. 16, 16.2; p. 20); the high address byte is xxxx A11..A8
    // (2487A p. 18, Table 8): A12 falls off, so 1000H reaches 0000H.
    .instructionLength = 4,
    .format = InstructionFormat::OpcodeThenAddress,
    .codeAddressBits = 12,
    .enableAnswer = 0x69,  // on MISO during byte 4 (2487D p. 20)
    // 1E 51 06 at 000H, 100H, 200H (2487D p. 17, Table 17-1; p. 20); 2487A's layout puts the
    // device byte at index 1, 28 00 80; not readable in lock modes 3 and 4 (2487A p. 18, note 1).
    .signature = ChipSignature{{0x1E, 0x51, 0x06}, {0x000, 0x100, 0x200}, 0x080, 3},
    .pageSize = 256,  // always bytes 0 to 255 (2487D p. 20)
    .eraseEntry = SckLowBeforeReset,
    .programEntry = SckLowBeforeReset,
    .imageEntry = SckLowBeforeResetThenDataLow,
    .firstLockMode = 2,
    .lastLockMode = 4,
    // 1110 00 B1 B2, each mode in turn (2487A p. 18, note 2; 1919D p. 27); Read Lock Bits 24.
    .lockEncoding = LockEncoding::ModeNumber,
    .lockModesInTurn = true,
    .lockBitsReadable = true,
    .byteWriteErasesItself = false,  // "a Chip Erase operation is required" (2487A p. 13)
    .dataPolling = true,             // in serial mode too (2487D p. 16)
    // tSWC max 64 tCLCL + 400 us (2487C p. 21, Table 21-1); the text's "typically less than
    // 0.5 ms" (2487A p. 13) is longer, so the fixed wait is 0.5 ms and a poll may run to 1 ms.
    .byteWriteMs = 0.5,
    .pollLimitMs = 1,
    .byteWriteCycle = {64, 0.4},
    .pageWriteMs = 256 * 0.5,  // no page write time is given: 256 fixed byte waits
    .chipEraseWaitMs = 500,    // tERASE max 500 ms (2487C p. 21)
    // 3-33 MHz; SCK high and low at least 8 tCLCL each (2487C p. 21, Table 21-1).
    .lowestCrystalMhz = 3,
    .highestCrystalMhz = 33,
    .sckPhaseCrystalPeriods = 8,
};

// The AT89S52 (datasheet 1919D): the AT89S51 with 8 KB of code and A12 in its address byte.
inline constexpr ChipDescription At89s52{
    .name = "89s52",
    .codeSize = 8192,  // 0000H-1FFFH (1919D p. 1; p. 24, Figure 22-1)
    .eepromSize = 0,
    // 4-byte instructions, high address xxx A12..A8 (1919D p. 22, 21; p. 27, Table 24-1).
    .instructionLength = 4,
    .format = InstructionFormat::OpcodeThenAddress,
    .codeAddressBits = 13,
    .enableAnswer = 0x69,  // on MISO during byte 4 (1919D p. 27)
    // 1E 52 06 at 000H, 100H, 200H (1919D p. 21; p. 27); see the AT89S51 for the rest.
    .signature = ChipSignature{{0x1E, 0x52, 0x06}, {0x000, 0x100, 0x200}, 0x080, 3},
    .pageSize = 256,  // 1919D p. 27
    .eraseEntry = SckLowBeforeReset,
    .programEntry = SckLowBeforeReset,
    .imageEntry = SckLowBeforeResetThenDataLow,
    .firstLockMode = 2,
    .lastLockMode = 4,
    // 1110 00 B1 B2, "activated sequentially" (1919D p. 27, note 1); Read Lock Bits 24.
    .lockEncoding = LockEncoding::ModeNumber,
    .lockModesInTurn = true,
    .lockBitsReadable = true,
    .byteWriteErasesItself = false,  // "a Chip Erase operation is required" (1919D p. 22, 19)
    .dataPolling = true,             // 1919D p. 22
    // tSWC max 64 tCLCL + 400 us (1919D p. 28, Table 25-1) against "typically less than 0.5 ms"
    // (p. 22): the fixed wait takes the longer.
    .byteWriteMs = 0.5,
    .pollLimitMs = 1,
    .byteWriteCycle = {64, 0.4},
    .pageWriteMs = 256 * 0.5,
    .chipEraseWaitMs = 500,  // tERASE max 500 ms (1919D p. 28); "about 500 ms" (p. 21)
    // 3-33 MHz; SCK high and low at least 8 tCLCL each (1919D p. 28, Table 25-1).
    .lowestCrystalMhz = 3,
    .highestCrystalMhz = 33,
    .sckPhaseCrystalPeriods = 8,
};

// The AT89S53 (datasheet 0787E). 12 KB of code, no EEPROM, the AT89S8252's 3-byte shape with a
// sixth address bit where the S8252's EEPROM instructions are.
inline constexpr ChipDescription At89s53{
    .name = "89s53",
    .codeSize = 12288,  // 0000H-2FFFH (0787E p. 20)
    .eepromSize = 0,
    // "3 byte protocol" (p. 20); A12..A8 A13 in bits 7..2 (p. 21). 3000H-3FFFH can be named but
    // hold nothing; the jobs bound the chip to 2FFFH.
    .instructionLength = 3,
    .format = InstructionFormat::SixHighBitsInOpcode,
    .codeAddressBits = 14,
    .enableAnswer = std::nullopt,  // nothing answered (p. 21)
    .signature = std::nullopt,     // 1E 53 at 030H/031H, parallel mode only (p. 20)
    .pageSize = 0,
    // The datasheet does not say where SCK stands when RST rises; SCK low first is the one
    // order that meets every rule of the family.
    .eraseEntry = SckLowBeforeReset,
    .programEntry = SckLowBeforeReset,
    .imageEntry = SckLowBeforeResetThenDataLow,
    .firstLockMode = 2,
    .lastLockMode = 4,
    .lockEncoding = LockEncoding::BitPerLockBit,  // LB1 LB2 LB3 x x 1 1 1 (p. 21)
    .lockModesInTurn = false,
    .lockBitsReadable = false,      // "can only be verified indirectly" (p. 19)
    .byteWriteErasesItself = true,  // "first automatically erased" (p. 20)
    .dataPolling = true,            // p. 19
    // "typically less than 2.5 ms at 5V" with no maximum (p. 20), as on the AT89S8252: its
    // 5 ms fixed wait; the table's "less than 10 ms at 2.7V" note (p. 21) sets the poll limit.
    .byteWriteMs = 5,
    .pollLimitMs = 10,
    .byteWriteCycle = {},
    .pageWriteMs = 0,
    .chipEraseWaitMs = 100,  // "about 16 ms" (p. 19), no maximum: the AT89S8252's 100 ms
    // 3-24 MHz; "less than 1/40 of the crystal frequency" (p. 20), no timing table: the
    // AT89S8252's 24 tCLCL a phase (0401G p. 30, Table 11), stricter than 20.
    .lowestCrystalMhz = 3,
    .highestCrystalMhz = 24,
    .sckPhaseCrystalPeriods = 24,
};

// Every chip the program can program, in the order a usage text names them.
inline constexpr std::array<const ChipDescription*, 4> ChipTable{&At89s8252, &At89s51, &At89s52, &At89s53};

// The chip of this name, as --chip takes it ("89s8252"; the letters in either case), or none.
inline const ChipDescription* FindChip(std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const ChipDescription* chip : ChipTable) {
    const std::string_view known = chip->name;
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t at = 0; at < name.size() && same; ++at) same = lower(name[at]) == lower(known[at]);
    if (same) return chip;
  }
  return nullptr;
}

}  // namespace drelvan
