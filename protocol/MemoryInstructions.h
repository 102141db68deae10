#pragma once

#include <cstdint>

#include "base/ChipDescription.h"
#include "protocol/Instructions.h"

namespace drelvan {

// The chip's two arrays: the flash code memory and the data EEPROM (on the AT89S8252 8 KB and
// 2 KB).
enum class Memory { Code, Data };

// First bytes of the AT89S8252's reading and EEPROM instructions. Code: A12..A8 in bits 7..3;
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

// The chip's instructions, as long as its description says. The instructions of a chip differ
// with its family, not only in length; only the AT89S8252's three-byte set is known so far, and
// a chip whose instructions are of another length is refused here (DrelvanError naming it), the
// one place its own set goes.
Instruction ProgrammingEnableFor(const ChipDescription& chip);
Instruction ChipEraseFor(const ChipDescription& chip);
// Read Code Memory or Read Data Memory at this address: the bytes that open the read, and a last
// one in whose place the chip answers.
Instruction ReadInstruction(const ChipDescription& chip, Memory memory, std::uint16_t address);
// The write instruction for this memory, address and byte.
Instruction WriteInstruction(const ChipDescription& chip, Memory memory, std::uint16_t address, std::uint8_t data);
// Write Lock Bits for a lock mode (chip.firstLockMode to chip.lastLockMode).
Instruction WriteLockBits(const ChipDescription& chip, int mode);

}  // namespace drelvan
