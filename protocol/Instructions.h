#pragma once

#include <array>
#include <cstdint>

#include "base/ChipDescription.h"
#include "port/SerialLines.h"

namespace drelvan {

using Instruction = std::array<std::uint8_t, 3>;

inline constexpr Instruction ProgrammingEnable{0xAC, 0x53, 0x00};
inline constexpr Instruction ChipErase{0xAC, 0x04, 0x00};

// Each clock phase and each data set-up lasts this long; far slower than the chip needs.
inline constexpr double BitPhaseMs = 0.01;
// One instruction: three bytes of 25 phases each (three for every bit, one at the end).
inline constexpr double InstructionMs = 3 * 25 * BitPhaseMs;
// From a write instruction's last rising clock edge, where the chip starts writing, to the end
// of the fixed wait: the byte's last two phases, then the write wait (5.02 ms).
inline constexpr double FixedWriteWaitMs = 2 * BitPhaseMs + ByteWriteMs;

// The first byte of Write Code Memory: address bits 12..8 in bits 7..3, then 0 1 0.
// Bits 13..15 fall off, so 0x2000 and 0x0000 reach the same byte of the chip.
constexpr std::uint8_t WriteCodeMemoryHigh(std::uint16_t address) {
  return static_cast<std::uint8_t>(((address >> 8) << 3) + 2);
}

// Clocks one byte into the chip, MSB first: data level, clock low, clock high, 0.01 ms apart,
// and leaves the clock high with a break (data 0) in progress. Stops at the next bit once the
// driver has found the port too slow to go on (SerialLines::Stalled).
void ShiftOutByte(SerialLines& lines, std::uint8_t value);
// The same, giving the lines' time (ElapsedMs) read right after its last rising clock edge, the
// one on which the chip takes the last bit: where a write instruction's write cycle begins.
double ShiftOutByteTimed(SerialLines& lines, std::uint8_t value);
// The three bytes of an instruction, one after the other.
void SendInstruction(SerialLines& lines, const Instruction& instruction);
// Write Code Memory for one byte, then the fixed wait the chip gets to write it (ByteWriteMs).
void WriteCodeByte(SerialLines& lines, std::uint16_t address, std::uint8_t data);

}  // namespace drelvan
