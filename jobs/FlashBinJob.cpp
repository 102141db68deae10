#include "jobs/ByteWriter.h"
#include "jobs/FlashEntry.h"
#include "jobs/FlashJobs.h"
#include "jobs/HexText.h"
#include "jobs/ImageReader.h"
#include "jobs/InterruptedText.h"
#include "jobs/LinkSession.h"
#include "jobs/MemoryArea.h"

namespace drelvan {

namespace {

// The bin job starts each address line in the log's empty last line.
std::size_t StartAddressLine(ProgressLog& log, std::uint16_t address) {
  log.AddLine("");
  const std::size_t row = log.LineCount() - 1;
  log.ReplaceLine(row, AddressToHex(address) + " ");
  return row;
}

// The job once the port is held and the file read.
FlashResult FlashImage(ProgrammerLink& link, LinkSession& session, ProgressLog& jobLog,
                       const std::vector<std::uint8_t>& image, JobObserver* jobObserver, const FlashOptions& options) {
  FlashResult result;
  ByteWriter writer(link, Memory::Code, options, FlashBinExtraWaitMs);
  writer.WritePagesOf(image);
  ConfirmedListing listing(writer, link, jobLog, jobObserver);  // shown as the bytes go out
  ProgressLog& log = listing.Log();
  JobObserver* const observer = listing.Observer();

  EnterProgramming(session, Entry::Image, InterruptedAfterBytes(0, image.size(), 0));
  std::uint16_t address = 0;
  log.ClearLog();
  std::size_t row = StartAddressLine(log, address);
  for (const std::uint8_t data : image) {
    listing.EntryOfNextByte();
    const std::string before = log.ReadLine(row);
    log.ReplaceLine(row, before + " " + ByteToHex(data));
    writer.Write(address, data);
    if (session.ConnectionLost()) {
      log.ReplaceLine(row, before);  // the listing shows only bytes that went out
      session.CheckConnection();
    }
    writer.FurtherWait();
    ++result.bytesWritten;
    if (observer) observer->ByteListed(result.bytesWritten, image.size());
    // The byte and both its waits are done; stopping here, before the next address line, ends
    // the listing with this byte.
    writer.SettleIfStopping();
    session.StopIfInterrupted([&] { return InterruptedAfterBytes(result.bytesWritten, image.size(), address); });
    address = static_cast<std::uint16_t>(address + 1);
    if (address % BytesPerListingLine == 0) {
      if (log.LineCount() > LogLineLimit) log.ClearLog();
      row = StartAddressLine(log, address);
    }
  }

  result.streamed = writer.Finish();
  result.bytesSent = writer.Sent();
  session.Finish();
  return result;
}

}  // namespace

FlashResult RunFlashBinJob(ProgrammerLink& link, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer, const FlashOptions& options) {
  LinkSession session(link, ReleaseOrder::Program);
  const MemoryArea area = AreaOf(link.Chip(), Memory::Code);
  const auto image =
      ChooseAndRead(chooser, "*.bin", [&](const std::string& path) { return ReadImageFileFor(path, area); });
  if (!image) return CancelledFlash();
  return FlashImage(link, session, log, *image, observer, options);
}

FlashResult RunFlashBinJob(ProgrammerLink& link, ProgressLog& log,
                           const std::vector<std::uint8_t>& image, JobObserver* observer, const FlashOptions& options) {
  LinkSession session(link, ReleaseOrder::Program);
  return FlashImage(link, session, log, image, observer, options);
}

}  // namespace drelvan
