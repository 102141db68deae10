#include "links/bitbang/WritePolicy.h"

#include "links/bitbang/BitBang.h"

namespace drelvan {

namespace {

WriteOutcome::End EndOf(PollResult result) {
  switch (result) {
    case PollResult::Done: return WriteOutcome::End::Polled;
    case PollResult::Late: return WriteOutcome::End::Late;
    case PollResult::StillBusy: return WriteOutcome::End::StillBusy;
    case PollResult::PortFailed: break;
  }
  return WriteOutcome::End::PortFailed;
}

WriteOutcome WriteWithFixedWait(ChipPins& pins, const ChipDescription& chip, Memory memory, std::uint16_t address,
                                std::uint8_t data, double phaseMs) {
  memory == Memory::Code ? WriteCodeByte(pins, chip, address, data, phaseMs)
                         : WriteDataByte(pins, chip, address, data, phaseMs);
  return {};
}

}  // namespace

WriteOutcome FixedWritePolicy::Write(Memory memory, std::uint16_t address, std::uint8_t data,
                                     const WriteWait& /*wait*/) {
  return WriteWithFixedWait(pins_, chip_, memory, address, data, phaseMs_);
}

WriteOutcome PolledWritePolicy::Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) {
  if (!PollsNext(wait)) return WriteWithFixedWait(pins_, chip_, memory, address, data, phaseMs_);
  for (int tries = 1;; ++tries) {
    const double writtenAt = SendTimedWrite(pins_, chip_, memory, address, data, phaseMs_);
    const PollOutcome outcome = PollWrite(pins_, chip_, memory, address, data, writtenAt, NextTiming());
    Learn(outcome);
    if (outcome.result == PollResult::Late) return LateOutcome(outcome.ms, outcome.lastBusyMs, pins_.BatchesReads());
    if (outcome.result != PollResult::Done) return Ended(EndOf(outcome.result), outcome.ms);
    // The MSB said the write has ended; the answer that said so is the cell itself, which tells
    // whether it took. One that did not is written again, as a streamed byte is.
    if (outcome.answer == data) return Ended(WriteOutcome::End::Polled, outcome.ms);
    if (tries == MostWriteTries) {
      WriteOutcome notTaken = Ended(WriteOutcome::End::NotTaken, outcome.ms);
      notTaken.readBack = outcome.answer;
      return notTaken;
    }
  }
}

}  // namespace drelvan
