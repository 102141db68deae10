#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/ChipDescription.h"
#include "port/SerialLines.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

// The chip's instructions clocked over three lines of a serial port: RTS is the serial clock,
// the transmit line (a break in progress is a 0) the data into the chip, and CTS, where the
// four-wire layout has it, the chip's MISO.

// Each clock phase and each data set-up lasts this long unless the link is told the chip's
// crystal; far slower than the chip needs.
inline constexpr double BitPhaseMs = 0.01;
// One instruction: three bytes of 25 phases each (three for every bit, one at the end).
constexpr double InstructionMsAt(double phaseMs) { return 3 * 25 * phaseMs; }
inline constexpr double InstructionMs = InstructionMsAt(BitPhaseMs);
// From a write instruction's last rising clock edge, where the chip starts writing, to the end
// of the fixed wait: the byte's last two phases, then the write wait (5.02 ms).
constexpr double FixedWriteWaitMsAt(double phaseMs) { return 2 * phaseMs + ByteWriteMs; }
inline constexpr double FixedWriteWaitMs = FixedWriteWaitMsAt(BitPhaseMs);

// The phase for a chip on a crystal of crystalMhz: the 24 crystal periods it needs and one more,
// for a crystal a little fast or an edge the chip sees a little late; rounded up to whole ticks
// of the counter the waits are made on (the FT232R's samples), so never shorter than that.
double CrystalPhaseMs(double crystalMhz, std::int64_t ticksPerSecond);
// The phase a link on this platform takes: the crystal's in whole ticks of its counter, or
// BitPhaseMs without one. A platform whose waits come in steps it can set (the FT232R's sample
// rate, within what USB carries) is first asked for steps that short, without a crystal for the
// usual phase, so that a job after one with a crystal is as before; a crystal's phase is then
// rounded up to whole steps of the one its open aims at, which the rate measured is at most.
double LinkPhaseMs(Platform& platform, std::optional<double> crystalMhz);

// Every function below waits phaseMs for each phase; the default is the link's without a crystal.
//
// Clocks one byte into the chip, MSB first: data level, clock low, clock high, a phase apart,
// and leaves the clock high with a break (data 0) in progress. Stops at the next bit once the
// driver has found the port too slow to go on (SerialLines::Stalled).
void ShiftOutByte(SerialLines& lines, std::uint8_t value, double phaseMs = BitPhaseMs);
// The same, giving the lines' time (ElapsedMs) read right after its last rising clock edge, the
// one on which the chip takes the last bit: where a write instruction's write cycle begins.
double ShiftOutByteTimed(SerialLines& lines, std::uint8_t value, double phaseMs = BitPhaseMs);
// The three bytes of an instruction, one after the other.
void SendInstruction(SerialLines& lines, const Instruction& instruction, double phaseMs = BitPhaseMs);
// Write Code Memory for one byte, then the fixed wait the chip gets to write it (ByteWriteMs).
void WriteCodeByte(SerialLines& lines, std::uint16_t address, std::uint8_t data, double phaseMs = BitPhaseMs);

// Clocks one byte in from MISO (wired to CTS), MSB first, in the phases of ShiftOutByte: clock
// low, a phase for the chip to put the bit out, CTS read, clock high, a phase; and a phase at
// the end. The chip does not look at MOSI meanwhile, so the data line stays at the 0 that the
// byte before left it at: 16 line changes instead of 25, the same 25 waits.
std::uint8_t ShiftInByte(SerialLines& lines, double phaseMs = BitPhaseMs);
// The same phases with the eight reads queued (SerialLines::QueueCtsRead): on lines that batch
// their reads, nothing goes out yet, and the byte comes with TakeQueuedBytes.
void QueueShiftInByte(SerialLines& lines, double phaseMs = BitPhaseMs);
// The same, with beforeFirstFall() called right before the falling edge at which the chip
// decides what it answers.
template <std::invocable BeforeFirstFall>
void QueueShiftInByte(SerialLines& lines, BeforeFirstFall&& beforeFirstFall, double phaseMs = BitPhaseMs) {
  for (int bit = 0; bit < 8; ++bit) {
    lines.DelayMs(phaseMs);  // where ShiftOutByte sets the data level
    if (bit == 0) beforeFirstFall();
    lines.SetRts(false);  // the chip puts its next bit on MISO after this falling edge
    lines.DelayMs(phaseMs);
    lines.QueueCtsRead();  // still low: the bit stands until the next falling edge
    lines.SetRts(true);
    lines.DelayMs(phaseMs);
  }
  lines.DelayMs(phaseMs);
}
// The bytes whose reads were queued since the last call, in order.
std::vector<std::uint8_t> TakeQueuedBytes(SerialLines& lines);
// A read instruction: its two bytes out, the answer in, queued.
void QueueReadInstruction(SerialLines& lines, const Instruction& read, double phaseMs = BitPhaseMs);
// Read Code Memory or Read Data Memory: two bytes out, the answer in.
std::uint8_t ReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address, double phaseMs = BitPhaseMs);
// The same with the answer queued: several reads then go out in one transfer.
void QueueReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address, double phaseMs = BitPhaseMs);
// The write instruction alone, without a wait: the caller waits, or polls.
void SendWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
               double phaseMs = BitPhaseMs);
// Write Data Memory for one byte, then the same 5 ms as a code byte.
void WriteDataByte(SerialLines& lines, std::uint16_t address, std::uint8_t data, double phaseMs = BitPhaseMs);
// The write instruction alone, as SendWrite, giving the lines' time right after its last rising
// clock edge: where the chip begins the write cycle, and where a poll counts from.
double SendTimedWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                      double phaseMs = BitPhaseMs);

}  // namespace drelvan
