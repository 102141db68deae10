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

// Write Lock Bits for a lock mode (FirstLockMode to LastLockMode). Its second byte: LB1 LB2 LB3
// in bits 7..5, 0 for a bit to program, then 1 1 1 (bits 4 and 3 are sent as 1): 7F, 3F, 1F.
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

// The write instruction alone, as SendWrite, giving the lines' time right after its last rising
// clock edge: where the chip begins the write cycle, and where a poll counts from.
double SendTimedWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data);

// DATA polling: while a byte's write cycle runs, a read of that byte answers the complement of
// its MSB; once it is over, the byte itself. Reads the byte until its MSB is the one written.
//
// Every time of a poll is counted on the lines' own clock, from the write instruction's last
// rising clock edge (SendTimedWrite) to the first falling edge of a read's third byte, where the
// chip decides whether it answers the byte or its complemented MSB. The reads are placed so that
// one answer is decided at the limit itself (as close after it as the clock allows; the serial
// port's busy wait overshoots by a counter reading or two, the FT232R's stream not at all), unless
// an earlier one reads done: a write cycle up to the limit passes and a longer one does not, on
// every back end alike.
enum class PollResult {
  Done,        // the MSB came back as written, and no answer decided at or after the limit was busy
  Late,        // busy at the limit, written within the grace after it: a chip slower than the limit
  StillBusy,   // busy at the limit and still busy at the end of the grace
  PortFailed,  // a line operation or CTS read failed meanwhile: what was read means nothing
};
// A write still busy at the limit is polled this much longer, so that the job does not let go of
// reset in the middle of a write cycle: dropped during one, it would leave the byte undefined.
inline constexpr double PollGraceMs = 20.0;
struct PollTiming {
  double limitMs = PollLimitMs;
  double graceMs = PollGraceMs;
  // The first answer is decided no earlier than this: where a learned write cycle ends.
  double firstAtMs = 0;
  // On lines that batch their reads: the reads the poll sends before its first look at them.
  int firstBatch = 1;
};
struct PollOutcome {
  PollResult result = PollResult::PortFailed;
  // Done, Late: when the answer that read done was decided (the write had ended by then);
  // StillBusy: when the last busy answer was.
  double ms = 0;
  double lastBusyMs = -1;  // the last answer that read busy; negative when there was none
};
// The most reads one look at the answers covers: six reads and their instructions are 4.5 ms.
// Each look is a round trip on lines that batch their reads, so a poll sends a batch, and only
// then reads the answers; elsewhere each answer is looked at as it comes.
inline constexpr int MostPollsAhead = 6;
// A read instruction, 75 clock phases; from its decision to its end, 24.
inline constexpr double ReadInstructionMs = InstructionMs;
inline constexpr double AnswerTailMs = 24 * BitPhaseMs;
PollOutcome PollWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                      double writtenAt, const PollTiming& timing = {});

}  // namespace drelvan
