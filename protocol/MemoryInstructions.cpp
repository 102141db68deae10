#include "protocol/MemoryInstructions.h"

#include <algorithm>
#include <array>

namespace drelvan {

Instruction ReadInstruction(Memory memory, std::uint16_t address) {
  const std::uint8_t first = memory == Memory::Code ? ReadCodeMemoryHigh(address) : ReadDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), 0x00};
}

Instruction WriteInstruction(Memory memory, std::uint16_t address, std::uint8_t data) {
  const std::uint8_t first = memory == Memory::Code ? WriteCodeMemoryHigh(address) : WriteDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), data};
}

void QueueShiftInByte(SerialLines& lines) {
  for (int bit = 0; bit < 8; ++bit) {
    lines.DelayMs(BitPhaseMs);  // where ShiftOutByte sets the data level
    lines.SetRts(false);        // the chip puts its next bit on MISO after this falling edge
    lines.DelayMs(BitPhaseMs);
    lines.QueueCtsRead();  // still low: the bit stands until the next falling edge
    lines.SetRts(true);
    lines.DelayMs(BitPhaseMs);
  }
  lines.DelayMs(BitPhaseMs);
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

void QueueReadMemoryByte(SerialLines& lines, Memory memory, std::uint16_t address) {
  const Instruction read = ReadInstruction(memory, address);
  ShiftOutByte(lines, read[0]);
  ShiftOutByte(lines, read[1]);
  QueueShiftInByte(lines);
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

PollResult PollWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                     double limitMs, int& ahead) {
  const double start = lines.ElapsedMs();
  const int failedBefore = lines.FailedLineOperations();
  const Instruction read = ReadInstruction(memory, address);
  const auto batch = static_cast<std::size_t>(lines.BatchesCtsReads() ? std::clamp(ahead, 1, MostPollsAhead) : 1);
  std::array<double, MostPollsAhead> asked{};  // when the chip decided each answer of a batch
  for (int reads = 0;;) {
    for (std::size_t i = 0; i < batch; ++i) {
      double& at = asked[i];
      ShiftOutByte(lines, read[0]);
      ShiftOutByte(lines, read[1]);
      // The chip decides its answer at the first bit of the third byte, right after this. Only
      // an answer decided after the limit may end the poll as busy: a thread held off its core
      // after an earlier answer must not make a write that has ended look slow.
      at = lines.ElapsedMs() - start;
      QueueShiftInByte(lines);
    }
    const std::vector<std::uint8_t> answers = TakeQueuedBytes(lines);
    if (lines.FailedLineOperations() != failedBefore) return PollResult::PortFailed;
    for (std::size_t i = 0; i < batch; ++i) {
      ++reads;
      if ((answers[i] & 0x80) == (data & 0x80)) {
        if (lines.BatchesCtsReads()) ahead = std::min(reads, MostPollsAhead);
        return PollResult::Done;
      }
      if (asked[i] >= limitMs) return PollResult::StillBusy;
    }
  }
}

PollResult PollWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                     double limitMs) {
  int ahead = 1;
  return PollWrite(lines, memory, address, data, limitMs, ahead);
}

}  // namespace drelvan
