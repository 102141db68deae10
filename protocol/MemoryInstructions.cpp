#include "protocol/MemoryInstructions.h"

namespace drelvan {

Instruction ReadInstruction(Memory memory, std::uint16_t address) {
  const std::uint8_t first = memory == Memory::Code ? ReadCodeMemoryHigh(address) : ReadDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), 0x00};
}

Instruction WriteInstruction(Memory memory, std::uint16_t address, std::uint8_t data) {
  const std::uint8_t first = memory == Memory::Code ? WriteCodeMemoryHigh(address) : WriteDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), data};
}

std::uint8_t ShiftInByte(SerialLines& lines) {
  unsigned value = 0;
  for (int bit = 0; bit < 8; ++bit) {
    lines.DelayMs(BitPhaseMs);  // where ShiftOutByte sets the data level
    lines.SetRts(false);        // the chip puts its next bit on MISO after this falling edge
    lines.DelayMs(BitPhaseMs);
    const bool high = lines.ReadCts();  // still low: the bit stands until the next falling edge
    lines.SetRts(true);
    lines.DelayMs(BitPhaseMs);
    value = value << 1 | (high ? 1U : 0U);
  }
  lines.DelayMs(BitPhaseMs);
  return static_cast<std::uint8_t>(value);
}

std::uint8_t ReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address) {
  const Instruction read = ReadInstruction(memory, address);
  ShiftOutByte(lines, read[0]);
  ShiftOutByte(lines, read[1]);
  return ShiftInByte(lines);
}

void SendWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data) {
  SendInstruction(lines, WriteInstruction(memory, address, data));
}

void WriteDataByte(SerialLines& lines, std::uint16_t address, std::uint8_t data) {
  SendWrite(lines, Memory::Data, address, data);
  lines.DelayMs(ByteWriteMs);
}

PollResult PollWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                     double limitMs) {
  const double start = lines.ElapsedMs();
  const int failedBefore = lines.FailedLineOperations();
  const Instruction read = ReadInstruction(memory, address);
  for (;;) {
    ShiftOutByte(lines, read[0]);
    ShiftOutByte(lines, read[1]);
    // The chip decides its answer at the first bit of the third byte, right after this. Only an
    // answer decided after the limit may end the poll as busy: a thread held off its core after
    // an earlier answer must not make a write that has ended look slow.
    const double asked = lines.ElapsedMs() - start;
    const std::uint8_t answer = ShiftInByte(lines);
    if (lines.FailedLineOperations() != failedBefore) return PollResult::PortFailed;
    if ((answer & 0x80) == (data & 0x80)) return PollResult::Done;
    if (asked >= limitMs) return PollResult::StillBusy;
  }
}

}  // namespace drelvan
