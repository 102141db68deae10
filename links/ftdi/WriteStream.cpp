#include "links/ftdi/WriteStream.h"

#include <algorithm>
#include <cmath>

#include "links/bitbang/BitBang.h"
#include "links/bitbang/DataPolling.h"

namespace drelvan {

namespace {

bool Done(std::uint8_t answer, std::uint8_t data) { return (answer & 0x80) == (data & 0x80); }

WriteOutcome Failure(WriteOutcome outcome, std::uint16_t address, std::uint8_t data) {
  outcome.about = WriteOutcome::Byte{address, data};
  return outcome;
}

}  // namespace

void WriteStream::Begin() {
  pending_.clear();
  cycles_.clear();
  bounds_ = {};
  bits_.clear();
  outgrown_ = false;
  failedFrom_ = std::numeric_limits<std::int64_t>::max();
  report_ = {};
}

WriteStream::Judged WriteStream::Judge(const Streamed& byte) {
  for (std::size_t i = 0; i < byte.answers.size(); ++i) {
    if (!Done(byte.answers[i], byte.data)) continue;
    // Once the write has ended a read answers the cell itself.
    const Verdict verdict = byte.answers[i] == byte.data ? Verdict::Written : Verdict::NotTaken;
    return {verdict, {i == 0 ? 0 : byte.decided[i - 1], byte.decided[i]}, byte.answers[i]};
  }
  return {Verdict::NotDone, {}, 0};
}

void WriteStream::Take(const std::vector<bool>& bits) {
  bits_.insert(bits_.end(), bits.begin(), bits.end());
  std::size_t used = 0;
  auto byte = pending_.begin();
  for (; used + 8 <= bits_.size(); used += 8) {
    while (byte != pending_.end() && byte->Answered()) ++byte;
    if (byte == pending_.end()) break;  // answers of no streamed byte: not ours to take
    byte->answers.push_back(PackBits(bits_, used));
  }
  bits_.erase(bits_.begin(), bits_.begin() + static_cast<std::ptrdiff_t>(used));
  Confirm();
}

void WriteStream::Confirm() {
  while (!pending_.empty() && pending_.front().Answered()) {
    const Judged judged = Judge(pending_.front());
    if (judged.verdict != Verdict::Written) {
      outgrown_ = true;
      return;
    }
    Learn(judged.cycle);
    pending_.pop_front();
  }
}

void WriteStream::Learn(const Cycle& cycle) {
  cycles_.push_back(cycle);
  if (cycles_.size() > CyclesKept) cycles_.pop_front();
  // Bytes of one write cycle bound it together: it ends after the latest busy answer and by the
  // earliest done one. A byte whose bounds miss those has another cycle: start again from it.
  if (cycles_.size() == 1 || cycle.busyMs >= bounds_.doneMs || cycle.doneMs <= bounds_.busyMs) {
    bounds_ = cycle;
  } else {
    bounds_ = {std::max(bounds_.busyMs, cycle.busyMs), std::min(bounds_.doneMs, cycle.doneMs)};
  }
  // The first "done" answer: the cycle ended by then, perhaps up to a read earlier, so the report
  // is a bound from above and its wording says "within".
  report_.longestCycleMs = std::max(report_.longestCycleMs, bounds_.doneMs);
}

WriteStream::Plan WriteStream::NextReads() const {
  // The reads cover the cycle as bounded, and the longest any of the last bytes was still
  // writing, whichever ends later.
  double longestBusy = 0;
  for (const Cycle& cycle : cycles_) longestBusy = std::max(longestBusy, cycle.busyMs);
  // Never past the poll's limit: a byte still writing there is written again and polled, and ends
  // the job as a slow write does.
  const double cover = std::min(std::max(bounds_.doneMs, longestBusy) + MarginMs, chip_.pollLimitMs);
  const bool apart = bounds_.doneMs - bounds_.busyMs > ResolutionMs;
  return {cover, apart ? (bounds_.busyMs + bounds_.doneMs) / 2 : -1};
}

bool WriteStream::Pending() const {
  return std::any_of(pending_.begin(), pending_.end(), [](const Streamed& byte) { return !byte.Answered(); });
}

void WriteStream::Absorb() {
  if (!Pending()) return;
  Take(pins_.TakeArrivedDataOut());
}

void WriteStream::Drain() {
  // Every queued read, those already back with it.
  if (Pending()) Take(pins_.TakeDataOut());
}

bool WriteStream::LastStillBusy() const {
  return !pending_.empty() && pending_.back().Answered() && Judge(pending_.back()).verdict == Verdict::NotDone;
}

std::int64_t WriteStream::HeldFrom() const {
  // The bytes before the first one held ended at or before its write began.
  return pending_.empty() ? failedFrom_ : std::min(failedFrom_, pending_.front().end);
}

WriteOutcome WriteStream::Write(Memory memory, std::uint16_t address, std::uint8_t data, PollPlan& plan) {
  Absorb();
  if (outgrown_ && !pending_.empty()) {
    const WriteOutcome settled = Settle(plan);
    if (settled.end != WriteOutcome::End::Polled) return settled;
  }
  if (outgrown_) return PolledWrite(memory, address, data, 0, plan);
  if (cycles_.empty()) {
    // The first byte's reads run to the limit in one stretch of the stream, and their answers
    // are looked at before anything else goes out: its cycle is the first the stream covers.
    // (A poll that looked at its answers in the middle would time its later answers on a clock
    // that stood still for the look, while the chip's write cycle ran on.)
    StreamByte(memory, address, data, {chip_.pollLimitMs, -1});
    const WriteOutcome settled = Settle(plan);
    return settled.end == WriteOutcome::End::Polled ? Ended(WriteOutcome::End::Streamed) : settled;
  }
  StreamByte(memory, address, data, NextReads());
  return Ended(WriteOutcome::End::Streamed);
}

void WriteStream::StreamByte(Memory memory, std::uint16_t address, std::uint8_t data, const Plan& plan) {
  Streamed byte;
  byte.memory = memory;
  byte.address = address;
  byte.data = data;
  byte.writtenAt = SendTimedWrite(pins_, chip_, memory, address, data, phaseMs_);
  byte.decided = QueueReads(memory, address, byte.writtenAt, plan.coverMs, plan.probeMs, true);
  byte.end = pins_.Made();
  pending_.push_back(std::move(byte));
  ++report_.streamed;
}

std::vector<double> WriteStream::QueueReads(Memory memory, std::uint16_t address, double fromMs, double deadlineMs,
                                            double probeMs, bool afterWrite) {
  const Instruction read = ReadInstruction(chip_, memory, address);
  // A read's clock phases, and those from a write's last rising edge to the first read's answer.
  const double readPhases = InstructionMsAt(1, read.size());
  const double leadPhases = FirstReadLeadPhases(read.size());
  std::vector<double> decided;
  bool probed = probeMs < 0;
  double previous = -1;
  while (true) {
    double at = 0;
    QueueReadInstruction(
        pins_, read,
        [&] {
          const double now = pins_.ElapsedMs() - fromMs;
          // What a read takes, as the last one took it (a line change between two waits may
          // cost the stream a sample of its own, so reads differ a little); right after a write
          // the stream's exact clock gives it from the lead to the first answer.
          const double spacing = previous >= 0 ? now - previous
                                 : afterWrite   ? now * readPhases / leadPhases
                                                : InstructionMsAt(phaseMs_, read.size());
          const double next = spacing * ReadSpacingMargin;
          double wanted = now;
          if (!probed && probeMs < now + next) {
            probed = true;
            wanted = std::max(now, probeMs);
          } else if (now + next > deadlineMs) {
            wanted = std::max(now, deadlineMs);
          }
          if (wanted - now > SameTimeMs) pins_.Delay(wanted - now);
          at = pins_.ElapsedMs() - fromMs;
        },
        phaseMs_);
    decided.push_back(at);
    previous = at;
    if (at >= deadlineMs - SameTimeMs || pins_.Stalled()) break;
  }
  return decided;
}

WriteOutcome WriteStream::PolledWrite(Memory memory, std::uint16_t address, std::uint8_t data, int tries,
                                      PollPlan& plan) {
  WriteOutcome outcome;
  while (tries < MostWriteTries) {
    ++tries;
    const double writtenAt = SendTimedWrite(pins_, chip_, memory, address, data, phaseMs_);
    // Every answer up to the limit in the first look: those after a look are timed on a clock
    // that stood for it while the chip's cycle ran on.
    PollTiming timing = plan.Next();
    timing.firstToLimit = true;
    const PollOutcome polled = PollWrite(pins_, chip_, memory, address, data, writtenAt, timing);
    plan.Learn(polled);
    switch (polled.result) {
      case PollResult::Done: break;
      case PollResult::Late: return Failure(LateOutcome(polled.ms, polled.lastBusyMs, true), address, data);
      case PollResult::StillBusy:
        return Failure(Ended(WriteOutcome::End::StillBusy, polled.ms), address, data);
      case PollResult::PortFailed: return Ended(WriteOutcome::End::PortFailed);
    }
    if (polled.answer == data) {
      Learn({std::max(polled.lastBusyMs, 0.0), polled.ms});
      return Ended(WriteOutcome::End::Polled, polled.ms);
    }
    outcome = Ended(WriteOutcome::End::NotTaken, polled.ms);
    outcome.readBack = polled.answer;
    if (tries < MostWriteTries) ++report_.rewritten;
  }
  return Failure(outcome, address, data);
}

WriteOutcome WriteStream::PollOn(const Streamed& byte) {
  // Counted from the write on a clock that stood for the look at its answers: never later than
  // the chip's, so the grace is never cut short.
  const std::vector<double> decided =
      QueueReads(byte.memory, byte.address, byte.writtenAt, chip_.pollLimitMs + PollGraceMs, -1, false);
  const std::vector<std::uint8_t> answers = TakeQueuedBytes(pins_);
  if (pins_.FirstFailure() || answers.size() < decided.size()) return Ended(WriteOutcome::End::PortFailed);
  // The byte's own reads, the last of them at the limit, were busy before these.
  double lastBusy = byte.decided.back();
  for (std::size_t i = 0; i < decided.size(); ++i) {
    if (Done(answers[i], byte.data)) return Failure(LateOutcome(decided[i], lastBusy, true), byte.address, byte.data);
    lastBusy = decided[i];
  }
  return Failure(Ended(WriteOutcome::End::StillBusy, decided.back()), byte.address, byte.data);
}

WriteOutcome WriteStream::Settle(PollPlan& plan) {
  Drain();
  if (pins_.FirstFailure()) return Ended(WriteOutcome::End::PortFailed);
  // Which bytes to write again, in the order they went out: one that had not ended, with the
  // byte after it; one that ended with another value.
  struct Again {
    const Streamed* byte;
  };
  std::vector<Again> again;
  bool afterNotDone = false;
  for (const Streamed& byte : pending_) {
    const Judged judged = Judge(byte);
    if (judged.verdict == Verdict::Written) Learn(judged.cycle);
    if (judged.verdict != Verdict::Written || afterNotDone) again.push_back({&byte});
    if (judged.verdict == Verdict::NotDone && !report_.outgrownAt) {
      report_.outgrownAt = WriteOutcome::Byte{byte.address, byte.data};
    }
    afterNotDone = judged.verdict == Verdict::NotDone;
  }
  if (!again.empty()) outgrown_ = true;
  // The last byte still writing at a read on the limit: a chip slower than that. It is not
  // written again: its reads go on until the grace has passed, and the job ends as a slow
  // write does.
  if (!pending_.empty() && LastStillBusy() && pending_.back().decided.back() >= chip_.pollLimitMs - SameTimeMs) {
    const WriteOutcome outcome = PollOn(pending_.back());
    failedFrom_ = pending_.front().end;
    pending_.clear();
    return outcome;
  }
  // The last byte streamed may still be writing: the first write made again waits until even a
  // cycle at the limit and its grace has ended, so that it does not begin inside one.
  if (LastStillBusy()) pins_.Delay(PollGraceMs);
  for (const Again& a : again) {
    ++report_.rewritten;
    const WriteOutcome outcome = PolledWrite(a.byte->memory, a.byte->address, a.byte->data, 1, plan);
    if (outcome.end != WriteOutcome::End::Polled) {
      // The job ends here: this byte and those after it stay unconfirmed.
      failedFrom_ = a.byte->end;
      pending_.clear();
      return outcome;
    }
  }
  pending_.clear();
  return Ended(WriteOutcome::End::Polled);
}

}  // namespace drelvan
