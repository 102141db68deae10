#include "jobs/FlashEntry.h"

#include "protocol/Instructions.h"

namespace drelvan {

namespace {

constexpr double EntrySettleMs = 100;

void Assert(SerialLines& lines, EntryLine line) {
  switch (line) {
    case EntryLine::Reset: lines.SetDtr(true); break;
    case EntryLine::Clock: lines.SetRts(true); break;
    case EntryLine::DataLow: lines.SetBreak(true); break;
  }
}

}  // namespace

void EnterProgramming(SerialLines& lines, PortSession& session, EntryLine first, EntryLine second,
                      const std::string& interruptedText) {
  const auto stopped = [&] { return interruptedText; };
  session.StopIfInterrupted(stopped);
  session.Enter();
  Assert(lines, first);
  lines.DelayMs(EntrySettleMs);
  Assert(lines, second);
  lines.DelayMs(EntrySettleMs);
  SendInstruction(lines, ProgrammingEnable);
  session.CheckConnection();
  session.StopIfInterrupted(stopped);
}

}  // namespace drelvan
