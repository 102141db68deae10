#pragma once

#include "links/bitbang/DataPolling.h"

namespace drelvan {

// How the writes of one job are polled on the FT232R's pins, whose reads are batched in its stream,
// where every look at a poll's answers is a round trip of its own: what the polls so far have
// told of the chip's write cycle, and whether the next byte is polled at all.
//
// A polled byte costs the time to its answer, the rest of that read and the round trip; the fixed
// wait it replaces costs only itself. So a byte is polled only while the write cycle learned so
// far leaves a saving, and then with one read, decided just where the learned cycle ends; once it
// leaves none, every further byte takes the fixed wait without a read. The first byte of a job,
// with nothing learned yet, sends its reads up to the limit in one look.
class PollPlan {
 public:
  // roundTripMs: what one look at the answers costs beyond the samples; phaseMs: the link's
  // clock phase, which the reads are made of; the fixed wait is the chip's (FixedWriteWaitMsAt)
  // until SetFixedMs.
  PollPlan(const ChipDescription& chip, double roundTripMs, double phaseMs = BitPhaseMs)
      : roundTripMs_(roundTripMs), phaseMs_(phaseMs), fixedMs_(FixedWriteWaitMsAt(chip, phaseMs)) {}

  // The fixed waits a byte takes from its write's last rising clock edge to the next instruction
  // (the write wait, and a job's own further wait after it).
  void SetFixedMs(double ms) { fixedMs_ = ms; }
  // Whether polling the next byte costs less than the fixed wait, as far as is known.
  bool PollNext() const;
  // Where the next poll's first read goes, and how many reads its first look covers.
  PollTiming Next() const;
  // A poll that ended with the byte written.
  void Learn(const PollOutcome& outcome);

  // The write cycle is longer than lowMs and no longer than highMs (negative: nothing learned).
  double LowMs() const { return lo_; }
  double HighMs() const { return hi_; }

  // The learned bounds are taken as one once this close: two of the FT232R's samples.
  static constexpr double ResolutionMs = 0.02;
  // After this many bytes read done at the learned end, the lower bound is let down by
  // RelaxMs, so that a write cycle grown shorter is found.
  static constexpr int RelaxEvery = 32;
  static constexpr double RelaxMs = 0.05;

 private:
  double roundTripMs_;
  double phaseMs_;
  double fixedMs_;
  double lo_ = -1;
  double hi_ = -1;
  int steady_ = 0;
};

}  // namespace drelvan
