#pragma once

#include <cstdint>

#include "base/InstructionBytes.h"

namespace drelvan {

// One of the chip's serial programming instructions, sent MSB first: as many bytes as the chip's
// description says (ChipDescription::instructionLength), 3 or 4. Code that moves one takes its
// size() and reads an answer from its last byte.
using Instruction = InstructionBytes;

// The first byte of Write Code Memory: address bits 12..8 in bits 7..3, then 0 1 0.
// Bits 13..15 fall off, so 0x2000 and 0x0000 reach the same byte of the chip.
constexpr std::uint8_t WriteCodeMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) << 3) + 2);
}

}  // namespace drelvan
