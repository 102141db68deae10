#include "protocol/Instructions.h"

namespace drelvan {

void ShiftOutByte(SerialLines& lines, std::uint8_t value) {
  for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
    // An adapter that takes a fifth of a second for a break would need an hour for a few
    // hundred bytes: stop here, and let the job report why.
    if (lines.Stalled()) return;
    // A 1 is the idle (marking) level, a 0 a break in progress.
    lines.SetBreak((value & mask) == 0);
    lines.DelayMs(BitPhaseMs);
    lines.SetRts(false);
    lines.DelayMs(BitPhaseMs);
    lines.SetRts(true);  // the chip samples on this rising edge
    lines.DelayMs(BitPhaseMs);
  }
  lines.DelayMs(BitPhaseMs);
  lines.SetBreak(true);
}

void SendInstruction(SerialLines& lines, const Instruction& instruction) {
  for (const std::uint8_t byte : instruction) ShiftOutByte(lines, byte);
}

void WriteCodeByte(SerialLines& lines, std::uint16_t address, std::uint8_t data) {
  ShiftOutByte(lines, WriteCodeMemoryHigh(address));
  ShiftOutByte(lines, static_cast<std::uint8_t>(address & 0xFF));
  ShiftOutByte(lines, data);
  lines.DelayMs(ByteWriteMs);
}

}  // namespace drelvan
