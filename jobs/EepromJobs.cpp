#include "jobs/EepromJobs.h"

#include <optional>
#include <string>

#include "base/DrelvanError.h"

#include "jobs/FlashEntry.h"
#include "jobs/HexText.h"
#include "jobs/InterruptedText.h"
#include "jobs/PortSession.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

FlashResult RunEepromWriteJob(SerialLines& lines, const PortChoice& port, ProgressLog& jobLog,
                              const AddressedBytes& bytes, const FlashOptions& options, JobObserver* jobObserver) {
  PortSession session(lines, port, ReleaseOrder::DataResetClock);
  FlashResult result;
  ByteWriter writer(lines, Memory::Data, options);
  ConfirmedListing listing(writer, lines, jobLog, jobObserver);  // shown as the bytes go out
  ProgressLog& log = listing.Log();
  JobObserver* const observer = listing.Observer();
  EnterProgramming(lines, session, EntryLine::Clock, EntryLine::Reset, InterruptedAfterBytes(0, bytes.size(), 0));
  log.ClearLog();
  std::optional<std::size_t> row;
  std::uint16_t next = 0;
  for (const AddressedByte& byte : bytes) {
    writer.Write(byte.address, byte.value);
    session.CheckConnection();  // an entry in the log means the byte went out
    ++result.bytesWritten;
    if (!row || byte.address != next || byte.address % BytesPerListingLine == 0) {
      if (log.LineCount() > LogLineLimit) log.ClearLog();
      log.AddLine("");
      row = log.LineCount() - 1;
      log.ReplaceLine(*row, AddressToHex(byte.address) + " ");
    }
    log.ReplaceLine(*row, log.ReadLine(*row) + " " + ByteToHex(byte.value));
    next = static_cast<std::uint16_t>(byte.address + 1);
    if (observer) observer->ByteListed(result.bytesWritten, bytes.size());
    // The byte, its wait and its entry are done: the listing ends with it.
    session.StopIfInterrupted([&] { return InterruptedAfterBytes(result.bytesWritten, bytes.size(), byte.address); });
  }
  result.bytesSent = writer.Sent();
  session.Finish();
  return result;
}

void RunLockJob(SerialLines& lines, const PortChoice& port, int mode) {
  if (mode < FirstLockMode || mode > LastLockMode) {
    throw DrelvanError("lock mode " + std::to_string(mode) + " does not exist; the modes that lock are " +
                       LockModeList(", ", " and "));
  }
  PortSession session(lines, port, ReleaseOrder::DataResetClock);
  // Stopped before the instruction, or not at all: it is one instruction and its wait.
  EnterProgramming(lines, session, EntryLine::Clock, EntryLine::Reset, "interrupted before the lock bits were written");
  SendInstruction(lines, WriteLockBits(mode));
  session.CheckConnection();
  // The datasheet gives no time for it; it is self-timed like a byte write, so the same wait.
  lines.DelayMs(ByteWriteMs);
  session.Finish();
}

}  // namespace drelvan
