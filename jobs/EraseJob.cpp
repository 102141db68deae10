#include "jobs/EraseJob.h"

#include "jobs/PortSession.h"
#include "protocol/Instructions.h"

namespace drelvan {

void RunEraseJob(SerialLines& lines, const PortChoice& port) {
  PortSession session(lines, port, ReleaseOrder::ClockResetData);
  session.Enter();
  lines.SetRts(false);
  lines.DelayMs(10);
  lines.SetDtr(true);
  lines.DelayMs(100);
  SendInstruction(lines, ProgrammingEnable);
  session.CheckConnection();
  lines.DelayMs(10);
  SendInstruction(lines, ChipErase);
  session.CheckConnection();
  lines.DelayMs(100);
  session.Finish();
}

}  // namespace drelvan
