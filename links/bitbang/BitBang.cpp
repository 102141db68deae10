#include "links/bitbang/BitBang.h"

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

void QueueShiftInByte(SerialLines& lines) {
  QueueShiftInByte(lines, [] {});
}

std::vector<std::uint8_t> TakeQueuedBytes(SerialLines& lines) {
  const std::vector<bool> bits = lines.TakeCtsReads();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(bits.size() / 8);
  for (std::size_t at = 0; at + 8 <= bits.size(); at += 8) {
    unsigned value = 0;
    for (std::size_t bit = 0; bit < 8; ++bit) value = value << 1 | (bits[at + bit] ? 1U : 0U);
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::uint8_t ShiftInByte(SerialLines& lines) {
  QueueShiftInByte(lines);
  return TakeQueuedBytes(lines).back();
}

void QueueReadInstruction(SerialLines& lines, const Instruction& read) {
  ShiftOutByte(lines, read[0]);
  ShiftOutByte(lines, read[1]);
  QueueShiftInByte(lines);
}

void QueueReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address) {
  QueueReadInstruction(lines, ReadInstruction(memory, address));
}

std::uint8_t ReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address) {
  QueueReadMemoryByte(lines, memory, address);
  return TakeQueuedBytes(lines).back();
}

void SendWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data) {
  SendInstruction(lines, WriteInstruction(memory, address, data));
}

void WriteDataByte(SerialLines& lines, std::uint16_t address, std::uint8_t data) {
  SendWrite(lines, Memory::Data, address, data);
  lines.DelayMs(ByteWriteMs);
}

double SendTimedWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data) {
  const Instruction write = WriteInstruction(memory, address, data);
  ShiftOutByte(lines, write[0]);
  ShiftOutByte(lines, write[1]);
  return ShiftOutByteTimed(lines, write[2]);
}

}  // namespace drelvan
