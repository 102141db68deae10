#include "protocol/MemoryInstructions.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace drelvan {

Instruction ReadInstruction(Memory memory, std::uint16_t address) {
  const std::uint8_t first = memory == Memory::Code ? ReadCodeMemoryHigh(address) : ReadDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), 0x00};
}

Instruction WriteInstruction(Memory memory, std::uint16_t address, std::uint8_t data) {
  const std::uint8_t first = memory == Memory::Code ? WriteCodeMemoryHigh(address) : WriteDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), data};
}

namespace {

// QueueShiftInByte, with beforeFirstFall called right before the falling edge at which the chip
// decides what it answers. The plain read passes a call that does nothing.
template <class BeforeFirstFall>
void QueueShiftIn(SerialLines& lines, BeforeFirstFall&& beforeFirstFall) {
  for (int bit = 0; bit < 8; ++bit) {
    lines.DelayMs(BitPhaseMs);  // where ShiftOutByte sets the data level
    if (bit == 0) beforeFirstFall();
    lines.SetRts(false);        // the chip puts its next bit on MISO after this falling edge
    lines.DelayMs(BitPhaseMs);
    lines.QueueCtsRead();  // still low: the bit stands until the next falling edge
    lines.SetRts(true);
    lines.DelayMs(BitPhaseMs);
  }
  lines.DelayMs(BitPhaseMs);
}

// Times within this of each other are the same time: the FT232R's sample counts become
// milliseconds in floating point.
constexpr double SameTimeMs = 1e-6;
// From the write's last rising edge to the first read's decision: the write's last two phases
// and the read's first 51.
constexpr double FirstLeadPhases = 53;
// The last read before a deadline arrives this much early and waits for it, so a read that
// takes a little longer than the one before it still has its answer decided at the deadline.
// (A thread held off its core for longer, on the real clock, decides it late: nothing the
// program does can prevent that.)
constexpr double LastReadSlackMs = 0.1;
// A read is expected to take up to this much longer than the last one did.
constexpr double SpacingMargin = 1.02;

// Where the first answer of a poll goes, now being the earliest it can be, with reads every
// `spacing` ms: on a grid that ends at the deadline, so that the reads after it, each as soon as
// it can be, come up to the deadline with room for one answer on it. The first read waits, not
// the last: a chip is never done before the first answer could have been decided anyway.
double FirstDecision(double now, double spacing, double deadline) {
  const double left = deadline - now;
  if (left < spacing + LastReadSlackMs) return now;
  const double reads = std::floor((left - LastReadSlackMs) / spacing);
  return std::max(now, deadline - LastReadSlackMs - reads * spacing);
}

}  // namespace

void QueueShiftInByte(SerialLines& lines) {
  QueueShiftIn(lines, [] {});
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

double SendTimedWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data) {
  const Instruction write = WriteInstruction(memory, address, data);
  ShiftOutByte(lines, write[0]);
  ShiftOutByte(lines, write[1]);
  return ShiftOutByteTimed(lines, write[2]);
}

PollOutcome PollWrite(SerialLines& lines, Memory memory, std::uint16_t address, std::uint8_t data,
                      double writtenAt, const PollTiming& timing) {
  const int failedBefore = lines.FailedLineOperations();
  const Instruction read = ReadInstruction(memory, address);
  const bool batches = lines.BatchesCtsReads();
  const double graceEnd = timing.limitMs + timing.graceMs;
  PollOutcome outcome;
  bool busyAtLimit = false;
  double previous = -1;  // when the last answer was decided
  double spacing = 0;    // what a read takes, as the first one of the poll took it
  std::array<double, MostPollsAhead> decided{};
  for (bool first = true;; first = false) {
    const double deadline = busyAtLimit ? graceEnd : timing.limitMs;
    const std::size_t most =
        static_cast<std::size_t>(!batches ? 1 : first ? std::clamp(timing.firstBatch, 1, MostPollsAhead) : MostPollsAhead);
    std::size_t queued = 0;
    while (queued < most) {
      ShiftOutByte(lines, read[0]);
      ShiftOutByte(lines, read[1]);
      double& at = decided[queued];
      QueueShiftIn(lines, [&] {
        const double now = lines.ElapsedMs() - writtenAt;
        double wanted = now;
        if (previous < 0) {
          // A slow adapter, or a clock that moves with each reading, stretches a read past its
          // 0.75 ms of waits: the time to this first answer shows by how much.
          spacing = std::max(ReadInstructionMs, now * 75 / FirstLeadPhases) * SpacingMargin;
          wanted = std::max(FirstDecision(now, spacing, deadline), timing.firstAtMs);
        } else if (now < deadline) {
          // No room for another answer before the deadline: this one is decided on it.
          const double next = std::max(spacing, (now - previous) * SpacingMargin);
          if (now + next + LastReadSlackMs > deadline) wanted = deadline;
        }
        if (wanted - now > SameTimeMs) lines.DelayMs(wanted - now);
        // Read before the edge: a thread held off its core after this makes the chip decide
        // later than the poll thinks, so a busy answer is never taken for one before the limit.
        at = lines.ElapsedMs() - writtenAt;
      });
      previous = at;
      ++queued;
      if (at >= deadline - SameTimeMs) break;  // the deadline's own answer ends the batch
    }
    const std::vector<std::uint8_t> answers = TakeQueuedBytes(lines);
    if (lines.FailedLineOperations() != failedBefore || answers.size() < queued) {
      outcome.result = PollResult::PortFailed;
      return outcome;
    }
    for (std::size_t i = 0; i < queued; ++i) {
      if ((answers[i] & 0x80) == (data & 0x80)) {
        outcome.result = busyAtLimit ? PollResult::Late : PollResult::Done;
        outcome.ms = decided[i];
        return outcome;
      }
      outcome.lastBusyMs = decided[i];
      // Only an answer decided at or after the limit says the write is slow: a thread held off
      // its core after an earlier one must not make a write that has ended look slow.
      if (decided[i] >= timing.limitMs - SameTimeMs) busyAtLimit = true;
      if (decided[i] >= graceEnd - SameTimeMs) {
        outcome.result = PollResult::StillBusy;
        outcome.ms = decided[i];
        return outcome;
      }
    }
  }
}

}  // namespace drelvan
