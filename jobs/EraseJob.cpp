#include "jobs/EraseJob.h"

#include "base/ChipDescription.h"
#include "jobs/InterruptedText.h"
#include "jobs/PortSession.h"
#include "protocol/Instructions.h"

namespace drelvan {

namespace {

// The clock's settling before reset rises, and the chip's after Programming Enable.
constexpr double SettleMs = 10;
// After reset rises, before Programming Enable.
constexpr double ResetSettleMs = 100;

std::string Before() { return InterruptedBeforeErase; }
std::string After() { return InterruptedAfterErase; }

}  // namespace

void RunEraseJob(SerialLines& lines, const PortChoice& port, bool* eraseSent) {
  PortSession session(lines, port, ReleaseOrder::ClockResetData);
  session.StopIfInterrupted(Before);
  session.Enter();
  lines.SetRts(false);
  lines.DelayMs(SettleMs);
  lines.SetDtr(true);
  lines.DelayMs(ResetSettleMs);
  SendInstruction(lines, ProgrammingEnable);
  session.CheckConnection();
  lines.DelayMs(SettleMs);
  session.StopIfInterrupted(Before);
  SendInstruction(lines, ChipErase);
  session.CheckConnection();
  if (eraseSent) *eraseSent = true;
  lines.DelayMs(ChipEraseWaitMs);  // the erase runs in here: reset stays high until it is over
  session.StopIfInterrupted(After);
  session.Finish();
}

}  // namespace drelvan
