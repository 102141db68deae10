#include "jobs/EepromJobs.h"

#include <optional>
#include <string>

#include "base/DrelvanError.h"

#include "jobs/FlashEntry.h"
#include "jobs/HexText.h"
#include "jobs/InterruptedText.h"
#include "jobs/LinkSession.h"
#include "protocol/MemoryInstructions.h"
#include "base/ChipDescription.h"

namespace drelvan {

FlashResult RunEepromWriteJob(ProgrammerLink& link, ProgressLog& jobLog,
                              const AddressedBytes& bytes, const FlashOptions& options, JobObserver* jobObserver) {
  // Before the port is opened: the chip has no instruction for it.
  if (link.Chip().eepromSize == 0) throw DrelvanError(std::string("the ") + link.Chip().name + " has no EEPROM");
  LinkSession session(link, ReleaseOrder::Program);
  FlashResult result;
  ByteWriter writer(link, Memory::Data, options);
  ConfirmedListing listing(writer, link, jobLog, jobObserver);  // shown as the bytes go out
  ProgressLog& log = listing.Log();
  JobObserver* const observer = listing.Observer();
  EnterProgramming(session, Entry::Program, InterruptedAfterBytes(0, bytes.size(), 0));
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
    writer.SettleIfStopping();
    session.StopIfInterrupted([&] { return InterruptedAfterBytes(result.bytesWritten, bytes.size(), byte.address); });
  }
  result.streamed = writer.Finish();
  result.bytesSent = writer.Sent();
  session.Finish();
  return result;
}

void RunLockJob(ProgrammerLink& link, int mode) {
  const ChipDescription& chip = link.Chip();
  if (mode < chip.firstLockMode || mode > chip.lastLockMode) {
    throw DrelvanError("lock mode " + std::to_string(mode) + " does not exist; the modes that lock are " +
                       chip.LockModeList(", ", " and "));
  }
  LinkSession session(link, ReleaseOrder::Program);
  // Stopped before the instruction, or not at all: it is one instruction and its wait.
  EnterProgramming(session, Entry::Program, "interrupted before the lock bits were written");
  // A chip that takes the mode's number climbs to it, one mode an instruction; the others set
  // every bit of the mode at once. No stop between two: the chip would hold a mode not asked for.
  for (const int each : LockModesToReach(chip, mode)) {
    link.Send(WriteLockBits(chip, each));
    session.CheckConnection();
    // The datasheets give no time for it; it is self-timed like a byte write, so the same wait.
    link.Wait(chip.byteWriteMs);
  }
  session.Finish();
}

}  // namespace drelvan
