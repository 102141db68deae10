#include "links/ftdi/FtdiWritePolicies.h"

#include "links/bitbang/BitBang.h"

namespace drelvan {

bool PlannedWritePolicy::PollsNext(const WriteWait& wait) {
  plan_.SetFixedMs(FixedWriteWaitMsAt(chip_, phaseMs_) + wait.furtherWaitMs);
  return wait.poll && plan_.PollNext();
}

void StreamedWritePolicy::Begin() {
  plan_ = PollPlan(chip_, pins_.RoundTripMs(), phaseMs_);
  stream_.Begin();
}

WriteOutcome StreamedWritePolicy::Write(Memory memory, std::uint16_t address, std::uint8_t data,
                                        const WriteWait& wait) {
  if (wait.poll) return stream_.Write(memory, address, data, plan_);
  memory == Memory::Code ? WriteCodeByte(pins_, chip_, address, data, phaseMs_)
                         : WriteDataByte(pins_, chip_, address, data, phaseMs_);
  return {};
}

}  // namespace drelvan
