#include "jobs/EraseJob.h"

#include "jobs/InterruptedText.h"
#include "jobs/PortSession.h"
#include "protocol/Instructions.h"

namespace drelvan {

namespace {

std::string Before() { return InterruptedBeforeErase; }
std::string After() { return InterruptedAfterErase; }

}  // namespace

void RunEraseJob(SerialLines& lines, const PortChoice& port, bool* eraseSent) {
  PortSession session(lines, port, ReleaseOrder::ClockResetData);
  session.StopIfInterrupted(Before);
  session.Enter();
  lines.SetRts(false);
  lines.DelayMs(10);
  lines.SetDtr(true);
  lines.DelayMs(100);
  SendInstruction(lines, ProgrammingEnable);
  session.CheckConnection();
  lines.DelayMs(10);
  session.StopIfInterrupted(Before);
  SendInstruction(lines, ChipErase);
  session.CheckConnection();
  if (eraseSent) *eraseSent = true;
  lines.DelayMs(100);  // the erase runs in here: reset stays high until it is over
  session.StopIfInterrupted(After);
  session.Finish();
}

}  // namespace drelvan
