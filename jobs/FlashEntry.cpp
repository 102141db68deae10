/*
 * Puts interrupt checks around the entry; afterwards a lost connection is reported ahead of a
 * pending interrupt.
 */
#include "jobs/FlashEntry.h"

namespace drelvan {

void EnterProgramming(LinkSession& session, Entry entry, const std::string& interruptedText) {
  const auto stopped = [&] { return interruptedText; };
  session.StopIfInterrupted(stopped);
  session.Enter(entry);
  session.CheckConnection();
  session.StopIfInterrupted(stopped);
}

}  // namespace drelvan
