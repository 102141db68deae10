#pragma once

#include <cstdint>
#include <limits>

#include "base/ChipDescription.h"
#include "links/bitbang/ChipPins.h"
#include "links/bitbang/DataPolling.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// How a link waits out its writes, chosen once when the link is made: the fixed wait after every
// byte (FixedWritePolicy, a link without MISO), DATA polling of every byte a job asks to poll
// (PolledWritePolicy, the serial port, which reads each answer at once), polling only where it
// costs less than the fixed wait (PlannedWritePolicy, the FT232R, whose every look at an answer
// is a round trip), or polled writes streamed one behind the other (StreamedWritePolicy, the
// FT232R with the crystal known). Each keeps its own ways back to a simpler one.
class WritePolicy {
 public:
  virtual ~WritePolicy() = default;

  // A job begins: nothing learned, nothing pending.
  virtual void Begin() {}
  // A write instruction and its wait (ProgrammerLink::Write).
  virtual WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) = 0;
  // Whether polled writes go out without waiting for their answers; only then is there anything
  // to settle, drain or hold back.
  virtual bool Streams() const { return false; }
  // After a job's last write: every answer in, the writes that need it made again
  // (ProgrammerLink::SettleWrites).
  virtual WriteOutcome Settle() { return {}; }
  // Every answer of the writes streamed in, writing nothing again: before a read is queued behind
  // them, before the release, when the link delivers.
  virtual void Drain() {}
  // The last write streamed read busy at its end: the chip may still be writing it.
  virtual bool LastStillBusy() const { return false; }
  // The position before which every write is known written (WriteStream::HeldFrom).
  virtual std::int64_t HeldFrom() const { return std::numeric_limits<std::int64_t>::max(); }
  virtual StreamedWrites Report() const { return {}; }
};

// The fixed wait after every byte, whatever the job asks: the chip's MISO does not reach the link.
class FixedWritePolicy : public WritePolicy {
 public:
  FixedWritePolicy(ChipPins& pins, const ChipDescription& chip, double phaseMs)
      : pins_(pins), chip_(chip), phaseMs_(phaseMs) {}
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) override;

 private:
  ChipPins& pins_;
  const ChipDescription& chip_;
  double phaseMs_;
};

// DATA polling of every byte the job asks to poll, the fixed wait for the others; a byte that
// reads back other than written is written again, up to MostWriteTries.
class PolledWritePolicy : public WritePolicy {
 public:
  PolledWritePolicy(ChipPins& pins, const ChipDescription& chip, double phaseMs)
      : pins_(pins), chip_(chip), phaseMs_(phaseMs) {}
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) override;

 protected:
  // Whether this byte is polled; wait.poll allows it.
  virtual bool PollsNext(const WriteWait& wait) { return wait.poll; }
  // How the next poll places its reads, and what it told.
  virtual PollTiming NextTiming() const { return {.phaseMs = phaseMs_}; }
  virtual void Learn(const PollOutcome& /*outcome*/) {}

  ChipPins& pins_;
  const ChipDescription& chip_;
  double phaseMs_;
};

}  // namespace drelvan
