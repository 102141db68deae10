#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/ChipDescription.h"
#include "protocol/Instructions.h"

namespace drelvan {

// The chip's two arrays: the flash code memory and the data EEPROM (on the AT89S8252 8 KB and
// 2 KB).
enum class Memory { Code, Data };

// First bytes of the AT89S8252's reading and EEPROM instructions (InstructionFormat::
// HighAddressInOpcode). Code: A12..A8 in bits 7..3;
// data: 0 0 and A10..A8 in bits 5..3. Higher address bits fall off, as they do for Write Code
// Memory.
constexpr std::uint8_t ReadCodeMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) & 0x1F) << 3 | 0x01);
}
constexpr std::uint8_t ReadDataMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) & 0x07) << 3 | 0x05);
}
constexpr std::uint8_t WriteDataMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) & 0x07) << 3 | 0x06);
}

// The second byte of the AT89S8252's Write Lock Bits for a lock mode: LB1 LB2 LB3 in bits 7..5,
// 0 for a bit to program, then 1 1 1 (bits 4 and 3 are sent as 1): 7F, 3F, 1F.
constexpr std::uint8_t LockBitsByte(int mode) { return static_cast<std::uint8_t>(0xFF >> (mode - 1)); }

// The chip's instructions, in the format and of the length its description gives
// (ChipDescription::format, instructionLength). A description whose length does not match its
// format, or an instruction the chip does not have (EEPROM on a chip without it, a signature, a
// page), is refused with a DrelvanError naming the chip: no chip gets another's bytes.
Instruction ProgrammingEnableFor(const ChipDescription& chip);
// Whether this byte, on MISO during Programming Enable's last byte, proves the chip there and
// in programming mode: only a chip that answers (the AT89S51/52's 69) can be proved; on the
// others nothing proves it or disproves it.
bool EnableAnswerProvesChip(const ChipDescription& chip, std::uint8_t answer);
Instruction ChipEraseFor(const ChipDescription& chip);
// Read Code Memory or Read Data Memory at this address: the bytes that open the read, and a last
// one in whose place the chip answers.
Instruction ReadInstruction(const ChipDescription& chip, Memory memory, std::uint16_t address);
// The write instruction for this memory, address and byte.
Instruction WriteInstruction(const ChipDescription& chip, Memory memory, std::uint16_t address, std::uint8_t data);
// Write Lock Bits for a lock mode (chip.firstLockMode to chip.lastLockMode): on a chip that
// takes the mode's number, that mode alone; LockModesToReach says which to send.
Instruction WriteLockBits(const ChipDescription& chip, int mode);
// The modes to write, in order, to put the chip in this one: every mode from the first where
// the chip sets them in turn (2, 3, 4 for mode 4), else the mode alone.
std::vector<int> LockModesToReach(const ChipDescription& chip, int mode);
// Read Signature Bytes at an address of the chip's signature (ChipSignature::addresses, or its
// olderDeviceAddress); the chip answers the byte in the last.
Instruction ReadSignature(const ChipDescription& chip, std::uint16_t address);

// The two bytes that open a page-mode write or read of code: the opcode and the page's high
// address. The page's chip.pageSize bytes follow, byte 0 first, each MSB first; the chip takes
// or gives them all before it decodes another instruction. pageStart is a multiple of pageSize.
using PageHeader = std::array<std::uint8_t, 2>;
PageHeader WritePageHeader(const ChipDescription& chip, std::uint16_t pageStart);
PageHeader ReadPageHeader(const ChipDescription& chip, std::uint16_t pageStart);

}  // namespace drelvan
