#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ChipDescription.h"
#include "links/bitbang/BitBang.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// DATA polling: while a byte's write cycle runs, a read of that byte answers the complement of
// its MSB; once it is over, the byte itself. Reads the byte until its MSB is the one written.
//
// Every time of a poll is counted on the pins' own clock, from the write instruction's last
// rising clock edge (SendTimedWrite) to the first falling edge of a read's last byte, where the
// chip decides whether it answers the byte or its complemented MSB. The reads are placed so that
// one answer is decided at the chip's poll limit itself (as close after it as the clock allows; the serial
// port's busy wait overshoots by a counter reading or two, the FT232R's stream not at all), unless
// an earlier one reads done: a write cycle up to the limit passes and a longer one does not, on
// every back end alike.
enum class PollResult {
  Done,        // the MSB came back as written, and no answer decided at or after the limit was busy
  Late,        // busy at the limit, written within the grace after it: a chip slower than the limit
  StillBusy,   // busy at the limit and still busy at the end of the grace
  PortFailed,  // a line operation or CTS read failed meanwhile: what was read means nothing
};
struct PollTiming {
  double graceMs = PollGraceMs;
  // The first answer is decided no earlier than this: where a learned write cycle ends.
  double firstAtMs = 0;
  // On pins that batch their reads: the reads the poll sends before its first look at them.
  int firstBatch = 1;
  // On pins that batch their reads: the first look covers every read up to the limit instead.
  // The FT232R's clock stands while the answers are looked at, and the chip's write cycle runs
  // on: only answers sent before the first look are timed as the chip sees them, so the answer
  // that decides the limit must be among them.
  bool firstToLimit = false;
  // The clock phase of the reads, the link's own.
  double phaseMs = BitPhaseMs;
};
struct PollOutcome {
  PollResult result = PollResult::PortFailed;
  // Done, Late: when the answer that read done was decided (the write had ended by then);
  // StillBusy: when the last busy answer was.
  double ms = 0;
  double lastBusyMs = -1;  // the last answer that read busy; negative when there was none
  // Done, Late: the byte that answer gave, which once the write has ended is the cell's own.
  std::uint8_t answer = 0;
};
// Times within this of each other are the same time: the FT232R's sample counts become
// milliseconds in floating point.
inline constexpr double SameTimeMs = 1e-6;
// From a write's last rising edge to the first read's decision: the write's last two phases and
// the read's every byte but the last and one phase more (53 of a read instruction's 75, for an
// instruction of three bytes).
constexpr double FirstReadLeadPhases(std::size_t instructionLength) {
  return 25 * static_cast<double>(instructionLength - 1) + 3;
}
// A read is expected to take up to this much longer than the last one did.
inline constexpr double ReadSpacingMargin = 1.02;
// The most reads one look at the answers covers: six reads and their instructions are 4.5 ms.
// Each look is a round trip on pins that batch their reads, so a poll sends a batch, and only
// then reads the answers; elsewhere each answer is looked at as it comes.
inline constexpr int MostPollsAhead = 6;
// A read instruction, from its decision to its end: 24 clock phases.
constexpr double AnswerTailMsAt(double phaseMs) { return 24 * phaseMs; }
inline constexpr double AnswerTailMs = AnswerTailMsAt(BitPhaseMs);
// Polls the write of data to address of the chip until it reads done, or up to the chip's poll
// limit (pollLimitMs) and the grace after it.
PollOutcome PollWrite(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                      std::uint8_t data, double writtenAt, const PollTiming& timing = {});
// The outcome of a poll that read done only past the limit: on pins that batch their reads,
// with the time of the last busy answer as a lower bound (WriteOutcome::msIsLowerBound).
WriteOutcome LateOutcome(double doneMs, double lastBusyMs, bool batches);
// Waits until ms have passed on the pins' clock since writtenAt (the write's last rising edge).
// A poll whose port failed waits so, so that reset is not let go inside the write cycle: where
// the lines still move (a serial port's last handle, closed only after this, lets them go) the
// chip gets the time a fixed-wait write would have had.
void WaitUntil(ChipPins& pins, double writtenAt, double ms);

}  // namespace drelvan
