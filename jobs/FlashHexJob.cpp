#include "jobs/ByteWriter.h"
#include "jobs/FlashEntry.h"
#include "jobs/FlashJobs.h"
#include "jobs/HexText.h"
#include "jobs/InterruptedText.h"
#include "jobs/IntelHexReader.h"
#include "jobs/LinkSession.h"
#include "jobs/MemoryArea.h"

namespace drelvan {

namespace {

// What follows a record's address when its bytes run past one listing line.
const std::string ContinuationIndent = "     ";

// The job once the port is held and the file read.
FlashResult FlashProgram(ProgrammerLink& link, LinkSession& session, ProgressLog& jobLog, const HexProgram& program,
                         JobObserver* jobObserver, const FlashOptions& options) {
  FlashResult result;
  ByteWriter writer(link, Memory::Code, options);
  writer.WritePagesOf(program);
  ConfirmedListing listing(writer, link, jobLog, jobObserver);  // shown as the bytes go out
  ProgressLog& log = listing.Log();
  JobObserver* const observer = listing.Observer();
  const std::size_t total = program.DataBytes();

  EnterProgramming(session, Entry::Program, InterruptedAfterBytes(0, total, 0));
  log.ClearLog();
  for (const HexRecord& record : program.records) {
    std::uint16_t address = record.address;
    // Each record starts a new line after the last one listed. The first goes below the
    // emptied log's line 0, which stays empty: the listing begins on line 1.
    log.AddLine("");
    if (log.LineCount() > LogLineLimit) log.ClearLog();
    std::size_t row = log.LineCount();
    log.ReplaceLine(row, AddressToHex(address) + " ");
    for (std::size_t i = 1; i <= record.data.size(); ++i) {
      const std::uint8_t data = record.data[i - 1];
      writer.Write(address, data);
      session.CheckConnection();  // an entry in the log means the byte went out
      ++result.bytesWritten;
      if (i == BytesPerListingLine + 1) {
        log.AddLine(ContinuationIndent);
        ++row;
      }
      log.ReplaceLine(row, log.ReadLine(row) + " " + ByteToHex(data));
      if (observer) observer->ByteListed(result.bytesWritten, total);
      // The byte, its wait and its entry are done: the listing ends with it.
      writer.SettleIfStopping();
      session.StopIfInterrupted([&] { return InterruptedAfterBytes(result.bytesWritten, total, address); });
      address = static_cast<std::uint16_t>(address + 1);
    }
  }

  result.streamed = writer.Finish();
  result.bytesSent = writer.Sent();
  session.Finish();
  return result;
}

}  // namespace

FlashResult RunFlashHexJob(ProgrammerLink& link, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer, const FlashOptions& options) {
  LinkSession session(link, ReleaseOrder::Program);
  const MemoryArea area = AreaOf(link.Chip(), Memory::Code);
  const auto program =
      ChooseAndRead(chooser, "*.hex", [&](const std::string& path) { return ReadIntelHexFileFor(path, area); });
  if (!program) return CancelledFlash();
  return FlashProgram(link, session, log, *program, observer, options);
}

FlashResult RunFlashHexJob(ProgrammerLink& link, ProgressLog& log, const HexProgram& program,
                           JobObserver* observer, const FlashOptions& options) {
  LinkSession session(link, ReleaseOrder::Program);
  return FlashProgram(link, session, log, program, observer, options);
}

}  // namespace drelvan
