#include "jobs/EraseJob.h"

#include "base/ChipDescription.h"
#include "protocol/MemoryInstructions.h"
#include "jobs/InterruptedText.h"
#include "jobs/LinkSession.h"

namespace drelvan {

namespace {

// The chip's settling after Programming Enable.
constexpr double SettleMs = 10;

std::string Before() { return InterruptedBeforeErase; }
std::string After() { return InterruptedAfterErase; }

}  // namespace

void RunEraseJob(ProgrammerLink& link, bool* eraseSent) {
  LinkSession session(link, ReleaseOrder::Erase);
  session.StopIfInterrupted(Before);
  session.Enter(Entry::Erase);
  session.CheckConnection();
  link.Wait(SettleMs);
  session.StopIfInterrupted(Before);
  link.Send(ChipEraseFor(link.Chip()));
  session.CheckConnection();
  if (eraseSent) *eraseSent = true;
  link.Wait(link.Chip().chipEraseWaitMs);  // the erase runs in here: reset stays high until it is over
  session.StopIfInterrupted(After);
  session.Finish();
}

}  // namespace drelvan
