#include "links/ftdi/PollPlan.h"

#include <algorithm>

namespace drelvan {

bool PollPlan::PollNext() const {
  if (hi_ < 0) return true;  // the first byte: the limit must be checked, and the cycle learned
  return hi_ + AnswerTailMsAt(phaseMs_) + roundTripMs_ < fixedMs_;
}

PollTiming PollPlan::Next() const {
  PollTiming timing;
  timing.phaseMs = phaseMs_;
  if (hi_ < 0) {
    timing.firstBatch = MostPollsAhead;
    timing.firstToLimit = true;
    return timing;
  }
  // Halfway between the bounds while they are apart, each byte taking them closer; at the upper
  // one once they meet, where the write has always been seen done.
  timing.firstAtMs = hi_ - lo_ > 2 * ResolutionMs ? (lo_ + hi_) / 2 : hi_;
  timing.firstBatch = 1;
  return timing;
}

void PollPlan::Learn(const PollOutcome& outcome) {
  if (outcome.result != PollResult::Done) return;
  const double done = outcome.ms;
  const double busy = std::max(outcome.lastBusyMs, 0.0);
  if (hi_ < 0 || busy >= hi_) {
    // The first byte, or a cycle grown past the bound: start again from this one.
    hi_ = done;
    lo_ = busy;
  } else {
    hi_ = std::min(hi_, done);
    lo_ = std::max(lo_, busy);
    if (lo_ >= hi_) lo_ = busy;  // a cycle grown shorter than the lower bound
  }
  if (hi_ - lo_ > 2 * ResolutionMs) {
    steady_ = 0;
  } else if (++steady_ >= RelaxEvery) {
    steady_ = 0;
    lo_ = std::max(0.0, lo_ - RelaxMs);
  }
}

}  // namespace drelvan
