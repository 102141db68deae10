#include "links/bitbang/BitBang.h"

#include <cmath>

namespace drelvan {

namespace {

// ShiftOutByte, with afterLastRise called right after the rising edge of the last bit. The plain
// byte passes a call that does nothing, so it takes no counter reading more than it always has.
template <class AfterLastRise>
void ShiftOut(SerialLines& lines, std::uint8_t value, double phaseMs, AfterLastRise&& afterLastRise) {
  for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
    // An adapter that takes a fifth of a second for a break would need an hour for a few
    // hundred bytes: stop here, and let the job report why.
    if (lines.Stalled()) return;
    // A 1 is the idle (marking) level, a 0 a break in progress.
    lines.SetBreak((value & mask) == 0);
    lines.DelayMs(phaseMs);
    lines.SetRts(false);
    lines.DelayMs(phaseMs);
    lines.SetRts(true);  // the chip samples on this rising edge
    if (mask == 1) afterLastRise();
    lines.DelayMs(phaseMs);
  }
  lines.DelayMs(phaseMs);
  lines.SetBreak(true);
}

}  // namespace

double CrystalPhaseMs(double crystalMhz, std::int64_t ticksPerSecond) {
  const double ms = (SckPhaseCrystalPeriods + 1) / (crystalMhz * 1000);
  if (ticksPerSecond <= 0) return ms;
  const double tickMs = 1000.0 / static_cast<double>(ticksPerSecond);
  // The tolerance keeps a phase of exactly whole ticks from gaining one more in floating point.
  return std::ceil(ms / tickMs - 1e-9) * tickMs;
}

double LinkPhaseMs(Platform& platform, std::optional<double> crystalMhz) {
  const double phaseMs = crystalMhz ? CrystalPhaseMs(*crystalMhz, platform.CounterFrequency()) : BitPhaseMs;
  platform.PreferWaitStepMs(phaseMs);
  const double step = platform.WaitStepMs();
  if (!crystalMhz || step <= 0) return phaseMs;
  return std::ceil(phaseMs / step - 1e-9) * step;
}

void ShiftOutByte(SerialLines& lines, std::uint8_t value, double phaseMs) {
  ShiftOut(lines, value, phaseMs, [] {});
}

double ShiftOutByteTimed(SerialLines& lines, std::uint8_t value, double phaseMs) {
  // Read after the edge, not before: a thread held off its core between the two makes the
  // write cycle look shorter, never longer, than the chip's.
  double at = -1;
  ShiftOut(lines, value, phaseMs, [&] { at = lines.ElapsedMs(); });
  return at < 0 ? lines.ElapsedMs() : at;
}

void SendInstruction(SerialLines& lines, const Instruction& instruction, double phaseMs) {
  for (const std::uint8_t byte : instruction) ShiftOutByte(lines, byte, phaseMs);
}

void WriteCodeByte(SerialLines& lines, std::uint16_t address, std::uint8_t data, double phaseMs) {
  ShiftOutByte(lines, WriteCodeMemoryHigh(address), phaseMs);
  ShiftOutByte(lines, static_cast<std::uint8_t>(address & 0xFF), phaseMs);
  ShiftOutByte(lines, data, phaseMs);
  lines.DelayMs(ByteWriteMs);
}

void QueueShiftInByte(SerialLines& lines, double phaseMs) {
  QueueShiftInByte(lines, [] {}, phaseMs);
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

std::uint8_t ShiftInByte(SerialLines& lines, double phaseMs) {
  QueueShiftInByte(lines, phaseMs);
  return TakeQueuedBytes(lines).back();
}

void QueueReadInstruction(SerialLines& lines, const Instruction& read, double phaseMs) {
  ShiftOutByte(lines, read[0], phaseMs);
  ShiftOutByte(lines, read[1], phaseMs);
  QueueShiftInByte(lines, phaseMs);
}

void QueueReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address, double phaseMs) {
  QueueReadInstruction(lines, ReadInstruction(memory, address), phaseMs);
}

std::uint8_t ReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address, double phaseMs) {
  QueueReadMemoryByte(lines, memory, address, phaseMs);
  return TakeQueuedBytes(lines).back();
}

void SendWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data, double phaseMs) {
  SendInstruction(lines, WriteInstruction(memory, address, data), phaseMs);
}

void WriteDataByte(SerialLines& lines, std::uint16_t address, std::uint8_t data, double phaseMs) {
  SendWrite(lines, Memory::Data, address, data, phaseMs);
  lines.DelayMs(ByteWriteMs);
}

double SendTimedWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                      double phaseMs) {
  const Instruction write = WriteInstruction(memory, address, data);
  ShiftOutByte(lines, write[0], phaseMs);
  ShiftOutByte(lines, write[1], phaseMs);
  return ShiftOutByteTimed(lines, write[2], phaseMs);
}

}  // namespace drelvan
