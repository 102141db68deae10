#include "links/bitbang/BitBang.h"

#include <cmath>

namespace drelvan {

namespace {

// ShiftOutByte, with afterLastRise called right after the rising edge of the last bit. The plain
// byte passes a call that does nothing, so it takes no clock reading more than it always has.
template <class AfterLastRise>
void ShiftOut(ChipPins& pins, std::uint8_t value, double phaseMs, AfterLastRise&& afterLastRise) {
  for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
    // An adapter that takes a fifth of a second for a break would need an hour for a few
    // hundred bytes: stop here, and let the job report why.
    if (pins.Stalled()) return;
    pins.SetDataIn((value & mask) != 0);
    pins.Delay(phaseMs);
    pins.SetClock(false);
    pins.Delay(phaseMs);
    pins.SetClock(true);  // the chip samples on this rising edge
    if (mask == 1) afterLastRise();
    pins.Delay(phaseMs);
  }
  pins.Delay(phaseMs);
  pins.SetDataIn(false);
}

// Every byte of the instruction but the last, which the caller clocks its own way.
void ShiftOutAllButLast(ChipPins& pins, const Instruction& instruction, double phaseMs) {
  for (std::size_t i = 0; i + 1 < instruction.size(); ++i) ShiftOutByte(pins, instruction[i], phaseMs);
}

}  // namespace

double CrystalPhaseMs(const ChipDescription& chip, double crystalMhz, std::int64_t ticksPerSecond) {
  const double ms = (chip.sckPhaseCrystalPeriods + 1) / (crystalMhz * 1000);
  if (ticksPerSecond <= 0) return ms;
  const double tickMs = 1000.0 / static_cast<double>(ticksPerSecond);
  // The tolerance keeps a phase of exactly whole ticks from gaining one more in floating point.
  return std::ceil(ms / tickMs - 1e-9) * tickMs;
}

double PageWriteWaitMs(const ChipDescription& chip, std::optional<double> crystalMhz) {
  const double cycleMs = crystalMhz ? chip.ByteWriteCycleMs(*crystalMhz * 1e6) : 0;
  return cycleMs > 0 ? static_cast<double>(chip.pageSize) * cycleMs : chip.pageWriteMs;
}

double LinkPhaseMs(Platform& platform, const ChipDescription& chip, std::optional<double> crystalMhz) {
  return crystalMhz ? CrystalPhaseMs(chip, *crystalMhz, platform.CounterFrequency()) : BitPhaseMs;
}

void ShiftOutByte(ChipPins& pins, std::uint8_t value, double phaseMs) { ShiftOut(pins, value, phaseMs, [] {}); }

double ShiftOutByteTimed(ChipPins& pins, std::uint8_t value, double phaseMs) {
  // Read after the edge, not before: a thread held off its core between the two makes the
  // write cycle look shorter, never longer, than the chip's.
  double at = -1;
  ShiftOut(pins, value, phaseMs, [&] { at = pins.ElapsedMs(); });
  return at < 0 ? pins.ElapsedMs() : at;
}

void SendInstruction(ChipPins& pins, const Instruction& instruction, double phaseMs) {
  for (const std::uint8_t byte : instruction) ShiftOutByte(pins, byte, phaseMs);
}

void WriteCodeByte(ChipPins& pins, const ChipDescription& chip, std::uint16_t address, std::uint8_t data,
                   double phaseMs) {
  SendWrite(pins, chip, Memory::Code, address, data, phaseMs);
  pins.Delay(chip.byteWriteMs);
}

double SendTimedPage(ChipPins& pins, const ChipDescription& chip, std::uint16_t pageStart,
                     const std::vector<std::uint8_t>& bytes, double phaseMs) {
  for (const std::uint8_t byte : WritePageHeader(chip, pageStart)) ShiftOutByte(pins, byte, phaseMs);
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) ShiftOutByte(pins, bytes[i], phaseMs);
  return ShiftOutByteTimed(pins, bytes.back(), phaseMs);
}

void QueueReadPageBytes(ChipPins& pins, const ChipDescription& chip, std::uint16_t pageStart, double phaseMs) {
  for (const std::uint8_t byte : ReadPageHeader(chip, pageStart)) ShiftOutByte(pins, byte, phaseMs);
  for (std::size_t i = 0; i < chip.pageSize; ++i) QueueShiftInByte(pins, phaseMs);
}

void QueueShiftInByte(ChipPins& pins, double phaseMs) { QueueShiftInByte(pins, [] {}, phaseMs); }

std::uint8_t PackBits(const std::vector<bool>& bits, std::size_t at) {
  unsigned value = 0;
  for (std::size_t bit = 0; bit < 8; ++bit) value = value << 1 | (bits[at + bit] ? 1U : 0U);
  return static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> TakeQueuedBytes(ChipPins& pins) {
  const std::vector<bool> bits = pins.TakeDataOut();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(bits.size() / 8);
  for (std::size_t at = 0; at + 8 <= bits.size(); at += 8) bytes.push_back(PackBits(bits, at));
  return bytes;
}

std::uint8_t ShiftInByte(ChipPins& pins, double phaseMs) {
  QueueShiftInByte(pins, phaseMs);
  return TakeQueuedBytes(pins).back();
}

void QueueReadInstruction(ChipPins& pins, const Instruction& read, double phaseMs) {
  QueueReadInstruction(pins, read, [] {}, phaseMs);
}

void QueueReadMemoryByte(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                         double phaseMs) {
  QueueReadInstruction(pins, ReadInstruction(chip, memory, address), phaseMs);
}

std::uint8_t ReadMemoryByte(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                            double phaseMs) {
  QueueReadMemoryByte(pins, chip, memory, address, phaseMs);
  return TakeQueuedBytes(pins).back();
}

void SendWrite(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address, std::uint8_t data,
               double phaseMs) {
  SendInstruction(pins, WriteInstruction(chip, memory, address, data), phaseMs);
}

void WriteDataByte(ChipPins& pins, const ChipDescription& chip, std::uint16_t address, std::uint8_t data,
                   double phaseMs) {
  SendWrite(pins, chip, Memory::Data, address, data, phaseMs);
  pins.Delay(chip.byteWriteMs);
}

double SendTimedWrite(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                      std::uint8_t data, double phaseMs) {
  const Instruction write = WriteInstruction(chip, memory, address, data);
  ShiftOutAllButLast(pins, write, phaseMs);
  return ShiftOutByteTimed(pins, write[write.size() - 1], phaseMs);
}

}  // namespace drelvan
