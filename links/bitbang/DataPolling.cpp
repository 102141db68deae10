#include "links/bitbang/DataPolling.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <vector>

namespace drelvan {

namespace {

// The last read before a deadline arrives this much early and waits for it, so a read that
// takes a little longer than the one before it still has its answer decided at the deadline.
// (A thread held off its core for longer, on the real clock, decides it late: nothing the
// program does can prevent that.)
constexpr double LastReadSlackMs = 0.1;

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

WriteOutcome LateOutcome(double doneMs, double lastBusyMs, bool batches) {
  if (!batches || lastBusyMs < 0) return Ended(WriteOutcome::End::Late, doneMs);
  WriteOutcome outcome = Ended(WriteOutcome::End::Late, lastBusyMs);
  outcome.msIsLowerBound = true;
  return outcome;
}

void WaitUntil(ChipPins& pins, double writtenAt, double ms) {
  const double left = ms - (pins.ElapsedMs() - writtenAt);
  if (left > SameTimeMs) pins.Delay(left);
}

PollOutcome PollWrite(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                      std::uint8_t data, double writtenAt, const PollTiming& timing) {
  const int failedBefore = pins.FailedOperations();
  const Instruction read = ReadInstruction(chip, memory, address);
  const bool batches = pins.BatchesReads();
  const double limitMs = chip.pollLimitMs;
  const double graceEnd = limitMs + timing.graceMs;
  const double readPhases = InstructionMsAt(1, read.size());
  const double leadPhases = FirstReadLeadPhases(read.size());
  PollOutcome outcome;
  bool busyAtLimit = false;
  double previous = -1;  // when the last answer was decided
  double spacing = 0;    // what a read takes, as the first one of the poll took it
  std::vector<double> decided;
  for (bool first = true;; first = false) {
    const double deadline = busyAtLimit ? graceEnd : limitMs;
    const std::size_t most =
        !batches                           ? 1
        : first && timing.firstToLimit     ? std::numeric_limits<std::size_t>::max()
        : first                            ? static_cast<std::size_t>(std::clamp(timing.firstBatch, 1, MostPollsAhead))
                                           : static_cast<std::size_t>(MostPollsAhead);
    std::size_t queued = 0;
    decided.clear();
    while (queued < most) {
      decided.push_back(0);
      double& at = decided.back();
      const auto decide = [&] {
        const double now = pins.ElapsedMs() - writtenAt;
        double wanted = now;
        if (previous < 0) {
          // A slow adapter, or a clock that moves with each reading, stretches a read past its
          // phases of waits (75 for three bytes): the time to this first answer shows by how much.
          spacing = std::max(InstructionMsAt(timing.phaseMs, read.size()), now * readPhases / leadPhases) *
                    ReadSpacingMargin;
          wanted = std::max(FirstDecision(now, spacing, deadline), timing.firstAtMs);
          // A learned end so close to the deadline that no read fits between them: the first
          // answer is decided on the deadline itself, which must have one.
          if (wanted < deadline && wanted + spacing + LastReadSlackMs > deadline) wanted = std::max(now, deadline);
        } else if (now < deadline) {
          // No room for another answer before the deadline: this one is decided on it.
          const double next = std::max(spacing, (now - previous) * ReadSpacingMargin);
          if (now + next + LastReadSlackMs > deadline) wanted = deadline;
        }
        if (wanted - now > SameTimeMs) pins.Delay(wanted - now);
        // Read before the edge: a thread held off its core after this makes the chip decide
        // later than the poll thinks, so a busy answer is never taken for one before the limit.
        at = pins.ElapsedMs() - writtenAt;
      };
      QueueReadInstruction(pins, read, decide, timing.phaseMs);
      previous = at;
      ++queued;
      if (at >= deadline - SameTimeMs) break;  // the deadline's own answer ends the batch
    }
    const std::vector<std::uint8_t> answers = TakeQueuedBytes(pins);
    if (pins.FailedOperations() != failedBefore || answers.size() < queued) {
      // The chip is still writing, or may be: the job lets go of reset once this returns, so
      // the write first gets the wait a fixed-wait write has, and a write seen busy at the
      // limit the rest of the grace.
      WaitUntil(pins, writtenAt, std::max(FixedWriteWaitMsAt(chip, timing.phaseMs), busyAtLimit ? graceEnd : 0.0));
      outcome.result = PollResult::PortFailed;
      return outcome;
    }
    for (std::size_t i = 0; i < queued; ++i) {
      if ((answers[i] & 0x80) == (data & 0x80)) {
        outcome.result = busyAtLimit ? PollResult::Late : PollResult::Done;
        outcome.ms = decided[i];
        outcome.answer = answers[i];
        return outcome;
      }
      outcome.lastBusyMs = decided[i];
      // Only an answer decided at or after the limit says the write is slow: a thread held off
      // its core after an earlier one must not make a write that has ended look slow.
      if (decided[i] >= limitMs - SameTimeMs) busyAtLimit = true;
      if (decided[i] >= graceEnd - SameTimeMs) {
        outcome.result = PollResult::StillBusy;
        outcome.ms = decided[i];
        return outcome;
      }
    }
  }
}

}  // namespace drelvan
