#pragma once

#include <cstdint>

#include "protocol/Instructions.h"

namespace drelvan {

// The chip's two arrays: 8 KB of flash code memory, 2 KB of data EEPROM.
enum class Memory { Code, Data };

// First bytes of the reading and EEPROM instructions. Code: A12..A8 in bits 7..3; data: 0 0 and
// A10..A8 in bits 5..3. Higher address bits fall off, as they do for Write Code Memory.
constexpr std::uint8_t ReadCodeMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) & 0x1F) << 3 | 0x01);
}
constexpr std::uint8_t ReadDataMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) & 0x07) << 3 | 0x05);
}
constexpr std::uint8_t WriteDataMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) & 0x07) << 3 | 0x06);
}

// Write Lock Bits for a lock mode (FirstLockMode to LastLockMode). Its second byte: LB1 LB2 LB3
// in bits 7..5, 0 for a bit to program, then 1 1 1 (bits 4 and 3 are sent as 1): 7F, 3F, 1F.
constexpr std::uint8_t LockBitsByte(int mode) { return static_cast<std::uint8_t>(0xFF >> (mode - 1)); }
constexpr Instruction WriteLockBits(int mode) { return {0xAC, LockBitsByte(mode), 0x00}; }

// Read Code Memory or Read Data Memory at this address: two bytes that open the read, and a
// third in whose place the chip answers.
Instruction ReadInstruction(Memory memory, std::uint16_t address);
// The write instruction for this memory, address and byte.
Instruction WriteInstruction(Memory memory, std::uint16_t address, std::uint8_t data);

}  // namespace drelvan
