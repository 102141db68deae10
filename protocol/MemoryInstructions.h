#pragma once

#include <cstdint>
#include <vector>

#include "port/SerialLines.h"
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

// The lock modes that program bits: 2 (LB1), 3 (LB1, LB2), 4 (LB1 to LB3). Mode 1 is an
// unlocked chip; only Chip Erase goes back to it.
inline constexpr int FirstLockMode = 2;
inline constexpr int LastLockMode = 4;
// Write Lock Bits' second byte: LB1 LB2 LB3 in bits 7..5, 0 for a bit to program, then 1 1 1
// (bits 4 and 3 are sent as 1): 7F, 3F, 1F.
constexpr std::uint8_t LockBitsByte(int mode) { return static_cast<std::uint8_t>(0xFF >> (mode - 1)); }
constexpr Instruction WriteLockBits(int mode) { return {0xAC, LockBitsByte(mode), 0x00}; }

// The two bytes that open a read of this memory at this address; the third is the answer.
Instruction ReadInstruction(Memory memory, std::uint16_t address);
// The write instruction for this memory, address and byte.
Instruction WriteInstruction(Memory memory, std::uint16_t address, std::uint8_t data);

// Clocks one byte in from MISO (wired to CTS), MSB first, in the phases of ShiftOutByte: clock
// low, 0.01 ms for the chip to put the bit out, CTS read, clock high, 0.01 ms; and 0.01 ms at
// the end. The chip does not look at MOSI meanwhile, so the data line stays at the 0 that the
// byte before left it at: 16 line changes instead of 25, the same 25 waits.
std::uint8_t ShiftInByte(SerialLines& lines);
// The same phases with the eight reads queued (SerialLines::QueueCtsRead): on lines that batch
// their reads, nothing goes out yet, and the byte comes with TakeQueuedBytes.
void QueueShiftInByte(SerialLines& lines);
// The bytes whose reads were queued since the last call, in order.
std::vector<std::uint8_t> TakeQueuedBytes(SerialLines& lines);
// Read Code Memory or Read Data Memory: two bytes out, the answer in.
std::uint8_t ReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address);
// The same with the answer queued: several reads then go out in one transfer.
void QueueReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address);
// The write instruction alone, without a wait: the caller waits, or polls.
void SendWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data);
// Write Data Memory for one byte, then the same 5 ms as a code byte.
void WriteDataByte(SerialLines& lines, std::uint16_t address, std::uint8_t data);

// DATA polling: while a byte's write cycle runs, a read of that byte answers the complement of
// its MSB; once it is over, the byte itself. Reads the byte until its MSB is the one written.
enum class PollResult {
  Done,        // the MSB came back as written
  StillBusy,   // not yet, in an answer the chip gave limitMs or more after the poll began
  PortFailed,  // a line operation or CTS read failed meanwhile: what was read means nothing
};
// The most reads one look at the answers covers: six reads and their instructions are 4.5 ms,
// as long as a write may take.
inline constexpr int MostPollsAhead = 6;
// On lines that batch their reads, each round trip would leave the chip's write cycle to run
// on with no read under way, so a poll sends `ahead` reads (at most MostPollsAhead) before it
// looks at their answers: a read changes nothing in the chip, and a read past the answer costs
// only its 0.75 ms. When the write is done, `ahead` becomes the number of reads it needed, for
// the next byte, whose write cycle is likely as long. Elsewhere each answer is looked at as it
// comes, and `ahead` is left alone.
PollResult PollWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                     double limitMs, int& ahead);
PollResult PollWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                     double limitMs);

}  // namespace drelvan
