#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/ChipDescription.h"
#include "links/bitbang/ChipPins.h"
#include "port/Platform.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

// The chip's instructions clocked over its pins (ChipPins): its serial clock, its data input and,
// where it is wired, its MISO read back.

// Each clock phase and each data set-up lasts this long unless the link is told the chip's
// crystal; far slower than the chip needs.
inline constexpr double BitPhaseMs = 0.01;
// One instruction of length bytes (the chip's instructionLength), 25 phases each (three for
// every bit, one at the end).
constexpr double InstructionMsAt(double phaseMs, std::size_t length) {
  return static_cast<double>(length) * 25 * phaseMs;
}
// From a write instruction's last rising clock edge, where the chip starts writing, to the end
// of the fixed wait: the byte's last two phases, then the chip's write wait (5.02 ms on the
// AT89S8252 at BitPhaseMs).
constexpr double FixedWriteWaitMsAt(const ChipDescription& chip, double phaseMs) {
  return 2 * phaseMs + chip.byteWriteMs;
}

// The phase for a chip on a crystal of crystalMhz: the crystal periods it needs (24 on the
// AT89S8252) and one more, for a crystal a little fast or an edge the chip sees a little late;
// rounded up to whole ticks of the counter the waits are made on (the FT232R's samples), so never
// shorter than that.
double CrystalPhaseMs(const ChipDescription& chip, double crystalMhz, std::int64_t ticksPerSecond);
// The wait after a page-mode write, from the page's last rising clock edge, where the chip starts
// writing it: the datasheets give no page write time, so pageSize byte write cycles, each the
// datasheet's bound at the crystal where it is known and the chip has one (tSWC, 64 tCLCL + 0.4 ms
// on the AT89S51/52: 103.8 ms a page at 12 MHz), else the description's pageWriteMs (256 fixed
// byte waits, 128 ms). Nothing is polled: no datasheet says DATA polling covers a page.
double PageWriteWaitMs(const ChipDescription& chip, std::optional<double> crystalMhz);
// The phase a link on a serial platform takes: the crystal's in whole ticks of its counter, or
// BitPhaseMs without one. (The FT232R's, whose samples it sets, is FtdiLinkPhaseMs.)
double LinkPhaseMs(Platform& platform, const ChipDescription& chip, std::optional<double> crystalMhz);

// Every function below waits phaseMs for each phase; the default is the link's without a crystal.
//
// Clocks one byte into the chip, MSB first: data level, clock low, clock high, a phase apart,
// and leaves the clock high with the data input low. Stops at the next bit once the pins are
// too slow to go on (ChipPins::Stalled).
void ShiftOutByte(ChipPins& pins, std::uint8_t value, double phaseMs = BitPhaseMs);
// The same, giving the pins' time (ElapsedMs) read right after its last rising clock edge, the
// one on which the chip takes the last bit: where a write instruction's write cycle begins.
double ShiftOutByteTimed(ChipPins& pins, std::uint8_t value, double phaseMs = BitPhaseMs);
// The bytes of an instruction, one after the other.
void SendInstruction(ChipPins& pins, const Instruction& instruction, double phaseMs = BitPhaseMs);
// Write Code Memory for one byte, then the fixed wait the chip gets to write it (its byteWriteMs).
void WriteCodeByte(ChipPins& pins, const ChipDescription& chip, std::uint16_t address, std::uint8_t data,
                   double phaseMs = BitPhaseMs);

// Clocks one byte in from MISO, MSB first, in the phases of ShiftOutByte: clock low, a phase for
// the chip to put the bit out, MISO read, clock high, a phase; and a phase at the end. The chip
// does not look at MOSI meanwhile, so the data input stays at the 0 that the byte before left it
// at: 16 pin changes instead of 25, the same 25 waits.
std::uint8_t ShiftInByte(ChipPins& pins, double phaseMs = BitPhaseMs);
// The same phases with the eight reads queued (ChipPins::QueueDataOut): on pins that batch their
// reads, nothing goes out yet, and the byte comes with TakeQueuedBytes.
void QueueShiftInByte(ChipPins& pins, double phaseMs = BitPhaseMs);
// The same, with beforeFirstFall() called right before the falling edge at which the chip
// decides what it answers.
template <std::invocable BeforeFirstFall>
void QueueShiftInByte(ChipPins& pins, BeforeFirstFall&& beforeFirstFall, double phaseMs = BitPhaseMs) {
  for (int bit = 0; bit < 8; ++bit) {
    pins.Delay(phaseMs);  // where ShiftOutByte sets the data level
    if (bit == 0) beforeFirstFall();
    pins.SetClock(false);  // the chip puts its next bit on MISO after this falling edge
    pins.Delay(phaseMs);
    pins.QueueDataOut();  // still low: the bit stands until the next falling edge
    pins.SetClock(true);
    pins.Delay(phaseMs);
  }
  pins.Delay(phaseMs);
}
// The byte of eight reads from bits[at], MSB first: the one way read bits become a byte.
std::uint8_t PackBits(const std::vector<bool>& bits, std::size_t at);
// The bytes whose reads were queued since the last call, in order.
std::vector<std::uint8_t> TakeQueuedBytes(ChipPins& pins);
// A read instruction: every byte but the last out, the answer in as its last byte, queued; of
// any length.
template <std::invocable BeforeFirstFall>
void QueueReadInstruction(ChipPins& pins, const Instruction& read, BeforeFirstFall&& beforeFirstFall,
                          double phaseMs = BitPhaseMs) {
  for (std::size_t i = 0; i + 1 < read.size(); ++i) ShiftOutByte(pins, read[i], phaseMs);
  QueueShiftInByte(pins, beforeFirstFall, phaseMs);
}
void QueueReadInstruction(ChipPins& pins, const Instruction& read, double phaseMs = BitPhaseMs);
// Write Code Memory (Page Mode): the header and the page's bytes, byte 0 first, giving the pins'
// time right after the last byte's last rising clock edge, where the page's write cycle begins.
// No wait: the caller waits (PageWriteWaitMs).
double SendTimedPage(ChipPins& pins, const ChipDescription& chip, std::uint16_t pageStart,
                     const std::vector<std::uint8_t>& bytes, double phaseMs = BitPhaseMs);
// Read Code Memory (Page Mode): the header out, then the page's bytes in, each queued as a read
// of its own (their answers come with TakeQueuedBytes, in order).
void QueueReadPageBytes(ChipPins& pins, const ChipDescription& chip, std::uint16_t pageStart,
                        double phaseMs = BitPhaseMs);
// Read Code Memory or Read Data Memory: the instruction out, the answer in.
std::uint8_t ReadMemoryByte(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                            double phaseMs = BitPhaseMs);
// The same with the answer queued: several reads then go out in one transfer.
void QueueReadMemoryByte(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                         double phaseMs = BitPhaseMs);
// The write instruction alone, without a wait: the caller waits, or polls.
void SendWrite(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address, std::uint8_t data,
               double phaseMs = BitPhaseMs);
// Write Data Memory for one byte, then the same wait as a code byte.
void WriteDataByte(ChipPins& pins, const ChipDescription& chip, std::uint16_t address, std::uint8_t data,
                   double phaseMs = BitPhaseMs);
// The write instruction alone, as SendWrite, giving the pins' time right after its last rising
// clock edge: where the chip begins the write cycle, and where a poll counts from.
double SendTimedWrite(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                      std::uint8_t data, double phaseMs = BitPhaseMs);

}  // namespace drelvan
