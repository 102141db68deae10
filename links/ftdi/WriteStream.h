#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "base/ChipDescription.h"
#include "links/ftdi/FtdiPins.h"
#include "links/ftdi/PollPlan.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// Polled writes on the FT232R's pins (whose reads are batched in its sample stream), sent one
// behind the other so that no byte waits for a round trip. After each write the stream carries reads of that
// byte up to the longest write cycle the last bytes' answers showed, and a margin; then the next
// write. Each read answers whether the write is done, so every byte's own cycle is measured as
// the job goes, from the answers that have come back with the transfers so far.
//
// A byte still writing at its last read (a cycle grown past the reads), and the byte after it,
// which then began during a write cycle, are written again, each polled to its end; so is a byte
// that read back other than written. From the first such byte on, every byte is polled to its
// end before the next write goes out, for the rest of the job. A byte that has not taken after
// MostWriteTries ends the job naming it. The first byte of a job is polled too: its cycle is the
// first the stream covers.
//
// Only a byte whose answers say it is written counts as delivered (HeldFrom): the listing never
// shows one that may have to be written again.
class WriteStream {
 public:
  // What the reads cover beyond the longest cycle seen: a cycle a little longer than the last
  // ones still ends inside them.
  static constexpr double MarginMs = 0.2;
  // The bytes whose cycles the reads cover: the longest of these.
  static constexpr std::size_t CyclesKept = 32;
  // Bounds the last bytes agree on are taken as one once this close.
  static constexpr double ResolutionMs = 0.01;

  WriteStream(FtdiPins& pins, const ChipDescription& chip, double phaseMs)
      : pins_(pins), chip_(chip), phaseMs_(phaseMs) {}

  // A job begins: nothing streamed, nothing learned.
  void Begin();
  // One polled write: streamed once a cycle is known and nothing has gone wrong, otherwise polled
  // to its end. An outcome about an earlier byte ends the job: one that did not take.
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, PollPlan& plan);
  // Every answer in, and every byte that needs it written again: Polled, or the first failure.
  WriteOutcome Settle(PollPlan& plan);
  // The answers already back, sending nothing.
  void Absorb();
  // Every answer in (one round trip), writing nothing again.
  void Drain();
  // Whether a streamed byte still has answers out: a read queued now would be taken with them.
  bool Pending() const;
  // The last byte streamed read busy at its end: the chip may still be writing it.
  bool LastStillBusy() const;
  // The stream position before which every byte is known written: a byte whose write ended at or
  // after it may still be written again. The largest position when none is held.
  std::int64_t HeldFrom() const;
  const StreamedWrites& Report() const { return report_; }

 private:
  struct Streamed {
    Memory memory = Memory::Code;
    std::uint16_t address = 0;
    std::uint8_t data = 0;
    std::int64_t end = 0;                // the stream's position after its reads
    double writtenAt = 0;                // the pins' time at the write's last rising edge
    std::vector<double> decided;         // each read's decision, from the write's last rising edge
    std::vector<std::uint8_t> answers;   // as they came back
    bool Answered() const { return answers.size() == decided.size(); }
  };
  enum class Verdict { Written, NotDone, NotTaken };
  // A byte's write cycle as its answers bound it: over after busyMs, over by doneMs.
  struct Cycle {
    double busyMs = 0;
    double doneMs = 0;
  };
  struct Judged {
    Verdict verdict;
    Cycle cycle;  // Written
    std::uint8_t readBack;
  };
  // Where the next byte's last read goes (its cover), and a time inside the bounds the last
  // bytes agree on, which a read is placed on to narrow them; negative when there is none.
  struct Plan {
    double coverMs;
    double probeMs;
  };
  Plan NextReads() const;

  static Judged Judge(const Streamed& byte);
  void Take(const std::vector<bool>& bits);
  // Takes the front bytes whose answers say they are written off the pending list.
  void Confirm();
  void StreamByte(Memory memory, std::uint16_t address, std::uint8_t data, const Plan& plan);
  // Writes the byte, polled to its end, until it reads back as written; tries: those made so far.
  WriteOutcome PolledWrite(Memory memory, std::uint16_t address, std::uint8_t data, int tries, PollPlan& plan);
  void Learn(const Cycle& cycle);
  // Queues reads of one byte, each as soon as the one before it, but one that waits to be decided
  // on the probe (none: negative) and the last, which waits to be decided on the deadline; gives
  // when each was decided, from fromMs on the pins' clock. afterWrite: the first read follows a
  // write at once.
  std::vector<double> QueueReads(Memory memory, std::uint16_t address, double fromMs, double deadlineMs, double probeMs,
                                 bool afterWrite);
  // A byte still writing at the limit: its reads go on, with no write, to the end of the grace.
  WriteOutcome PollOn(const Streamed& byte);

  FtdiPins& pins_;
  const ChipDescription& chip_;
  double phaseMs_;
  std::deque<Streamed> pending_;  // streamed, not yet known written, in the order they went out
  std::deque<Cycle> cycles_;      // the last bytes' write cycles, as their answers bounded them
  Cycle bounds_;                  // the cycle the bytes since it last changed agree on
  std::vector<bool> bits_;        // answers come back bit by bit, a transfer at a time
  bool outgrown_ = false;         // a byte went wrong: poll every byte from now on
  std::int64_t failedFrom_ = std::numeric_limits<std::int64_t>::max();  // where a byte failed for good
  StreamedWrites report_;
};

}  // namespace drelvan
