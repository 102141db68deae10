#pragma once

#include <array>
#include <cstdint>

namespace drelvan {

// One of the chip's serial programming instructions: three bytes, sent MSB first.
using Instruction = std::array<std::uint8_t, 3>;

inline constexpr Instruction ProgrammingEnable{0xAC, 0x53, 0x00};
inline constexpr Instruction ChipErase{0xAC, 0x04, 0x00};

// The first byte of Write Code Memory: address bits 12..8 in bits 7..3, then 0 1 0.
// Bits 13..15 fall off, so 0x2000 and 0x0000 reach the same byte of the chip.
constexpr std::uint8_t WriteCodeMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) << 3) + 2);
}

}  // namespace drelvan
