#pragma once

#include <cstdint>

#include "links/bitbang/WritePolicy.h"
#include "links/ftdi/FtdiPins.h"
#include "links/ftdi/PollPlan.h"
#include "links/ftdi/WriteStream.h"

namespace drelvan {

// Polling on the FT232R's pins, where every look at an answer is a round trip: a byte is polled
// only while what the polls so far learned of the write cycle leaves a saving over the fixed
// wait (PollPlan); otherwise it takes the fixed wait without a read.
class PlannedWritePolicy : public PolledWritePolicy {
 public:
  PlannedWritePolicy(FtdiPins& pins, const ChipDescription& chip, double phaseMs)
      : PolledWritePolicy(pins, chip, phaseMs), ftdi_(pins), plan_(chip, 0, phaseMs) {}
  // Each job learns the chip's write cycle afresh.
  void Begin() override { plan_ = PollPlan(chip_, ftdi_.RoundTripMs(), phaseMs_); }

 protected:
  bool PollsNext(const WriteWait& wait) override;
  PollTiming NextTiming() const override { return plan_.Next(); }
  void Learn(const PollOutcome& outcome) override { plan_.Learn(outcome); }

 private:
  FtdiPins& ftdi_;
  PollPlan plan_;
};

// Polled writes streamed one behind the other with reads that cover their cycles (WriteStream),
// which a job that knows the crystal, and so verifies, may ask for; a byte that outgrew its
// reads makes every later one polled to its end, as WriteStream says. A write the job does not
// ask to poll takes the fixed wait.
class StreamedWritePolicy : public WritePolicy {
 public:
  StreamedWritePolicy(FtdiPins& pins, const ChipDescription& chip, double phaseMs)
      : pins_(pins), chip_(chip), phaseMs_(phaseMs), stream_(pins, chip, phaseMs), plan_(chip, 0, phaseMs) {}
  void Begin() override;
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) override;
  bool Streams() const override { return true; }
  WriteOutcome Settle() override { return stream_.Settle(plan_); }
  void Drain() override { stream_.Drain(); }
  bool LastStillBusy() const override { return stream_.LastStillBusy(); }
  std::int64_t HeldFrom() const override { return stream_.HeldFrom(); }
  StreamedWrites Report() const override { return stream_.Report(); }

 private:
  FtdiPins& pins_;
  const ChipDescription& chip_;
  double phaseMs_;
  WriteStream stream_;
  PollPlan plan_;  // the bytes polled to their end
};

}  // namespace drelvan
