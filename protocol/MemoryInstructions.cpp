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
// The last read before a deadline is placed to arrive this much early and wait: a read that
// takes a little longer than the one before it still has its answer decided at the deadline.
constexpr double LastReadSlackMs = 0.1;
// How far behind its place on the grid a read may arrive, as a share of a read's time.
constexpr double LateOnGrid = 0.1;

// When the next answer is to be decided, now being the earliest it can be, with reads every
// `spacing` ms: on a grid that ends at the deadline, so that one answer falls on it. A read a
// little behind its place on the grid (the clock's own readings take time) keeps that place
// rather than waiting for the next; the slack of the last read covers it. Only the last reads
// before the deadline are placed: six of them, as many as the limit leaves room for.
double NextDecision(double now, double spacing, double deadline) {
  const double left = deadline - now;
  if (left <= SameTimeMs) return now;
  const double before = std::floor((left - LastReadSlackMs) / spacing + LateOnGrid);
  if (before < 1) return deadline;
  // Far from the deadline a small error in the spacing would move the grid by a whole read.
  if (before > MostPollsAhead) return now;
  return std::max(now, deadline - LastReadSlackMs - before * spacing);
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
      const bool firstRead = first && queued == 0;
      QueueShiftIn(lines, [&] {
        const double now = lines.ElapsedMs() - writtenAt;
        // The time a read takes, as the last one took it: a slow adapter or a clock that moves
        // with each reading stretches it past its 0.75 ms of waits.
        const double took = previous < 0 ? now * 75 / FirstLeadPhases : now - previous;
        double wanted = NextDecision(now, std::max(took, ReadInstructionMs), deadline);
        if (firstRead) wanted = std::max(wanted, timing.firstAtMs);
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
