#include "protocol/Instructions.h"

namespace drelvan {

namespace {

// ShiftOutByte, with afterLastRise called right after the rising edge of the last bit. The plain
// byte passes a call that does nothing, so it takes no counter reading more than it always has.
template <class AfterLastRise>
void ShiftOut(SerialLines& lines, std::uint8_t value, AfterLastRise&& afterLastRise) {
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
    if (mask == 1) afterLastRise();
    lines.DelayMs(BitPhaseMs);
  }
  lines.DelayMs(BitPhaseMs);
  lines.SetBreak(true);
}

}  // namespace

void ShiftOutByte(SerialLines& lines, std::uint8_t value) {
  ShiftOut(lines, value, [] {});
}

double ShiftOutByteTimed(SerialLines& lines, std::uint8_t value) {
  // Read after the edge, not before: a thread held off its core between the two makes the
  // write cycle look shorter, never longer, than the chip's.
  double at = -1;
  ShiftOut(lines, value, [&] { at = lines.ElapsedMs(); });
  return at < 0 ? lines.ElapsedMs() : at;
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
