#include "jobs/ChangedFlash.h"

#include <vector>

#include "base/DrelvanError.h"
#include "base/InterruptedError.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashEntry.h"
#include "jobs/FlashJobs.h"
#include "jobs/HexText.h"
#include "jobs/LinkSession.h"
#include "jobs/ReadJobs.h"
#include "jobs/WriteWorkflow.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

namespace {

// "AT89S52" for the description named "89s52".
std::string MakersName(const ChipDescription& chip) {
  std::string name = "AT";
  for (const char* c = chip.name; *c != '\0'; ++c) name += (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
  return name;
}

std::string LockText(std::uint16_t address, const std::string& detail) {
  return "the chip did not take the byte at " + AddressToHex(address) + "; lock bits may be programmed; erase first (" +
         detail + ")";
}

JobObserver* Begin(ChangedFlashReport* report, ChangedStep step, std::size_t bytes) {
  return report ? report->Begins(step, bytes) : nullptr;
}

// Reads the addresses in order inside the job's entry, handing each answer to each; may stop
// after any batch of answers, with describe(done)'s account.
template <class Each, class Describe>
void ReadAddresses(ProgrammerLink& link, const LinkSession& session, const std::vector<std::uint16_t>& addresses,
                   JobObserver* observer, Each each, Describe describe) {
  std::size_t done = 0;
  for (std::size_t queued = 0; queued < addresses.size();) {
    link.QueueRead(ReadInstruction(link.Chip(), Memory::Code, addresses[queued]));
    ++queued;
    const std::vector<std::uint8_t> values =
        link.TakeAnswers(queued == addresses.size() ? ProgrammerLink::Answers::All : ProgrammerLink::Answers::Ready);
    if (values.empty()) continue;
    session.CheckConnection();  // a byte read from a link that failed is not the chip's
    for (const std::uint8_t value : values) {
      each(done, value);
      ++done;
      if (observer) observer->ByteListed(done, addresses.size());
    }
    session.StopIfInterrupted([&] { return describe(done); });
  }
}

// The first byte written, read back before any other goes out: a chip whose lock bits stop its
// writes still answers, with the old byte or FF, and would take none of them.
void CheckFirstTook(ProgrammerLink& link, const LinkSession& session, const AddressedByte& byte) {
  link.QueueRead(ReadInstruction(link.Chip(), Memory::Code, byte.address));
  const std::vector<std::uint8_t> answers = link.TakeAnswers(ProgrammerLink::Answers::All);
  try {
    session.CheckConnection();
  } catch (const DrelvanError& error) {
    // A link that polls on its far end (the bridge) learns only now that the write did not end,
    // and says so in the words of every link, naming the write; any other failure is the link's.
    const std::string text = error.what();
    if (text.find("the write of " + ByteToHex(byte.value) + " to " + AddressToHex(byte.address)) == std::string::npos) throw;
    throw DrelvanError(LockText(byte.address, text));
  }
  if (answers.empty() || answers.back() != byte.value) {
    const std::string readBack = answers.empty() ? "nothing" : ByteToHex(answers.back());
    throw DrelvanError(LockText(byte.address, ByteToHex(byte.value) + " written, " + readBack + " read back"));
  }
}

// Writes the bytes that differ, listing each once it has gone out: a line for each run of
// addresses, 16 to a line.
StreamedWrites WriteChanges(ProgrammerLink& link, LinkSession& session, ProgressLog& jobLog,
                            const AddressedBytes& changes, JobObserver* jobObserver) {
  ByteWriter writer(link, Memory::Code, FlashOptions{.skipErased = false, .poll = true});
  ConfirmedListing listing(writer, link, jobLog, jobObserver);
  ProgressLog& log = listing.Log();
  JobObserver* const observer = listing.Observer();
  log.ClearLog();
  std::size_t row = 0;
  std::size_t onLine = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const AddressedByte& byte = changes[i];
    if (i == 0) {
      try {
        writer.Write(byte.address, byte.value);
      } catch (const DrelvanError& error) {
        // The link polled it and found it not written: a late, stuck or refused write.
        throw DrelvanError(LockText(byte.address, error.what()));
      }
      session.CheckConnection();
      CheckFirstTook(link, session, byte);
    } else {
      writer.Write(byte.address, byte.value);
      session.CheckConnection();  // an entry in the log means the byte went out
    }
    if (i == 0 || byte.address != changes[i - 1].address + 1 || onLine == BytesPerListingLine) {
      log.AddLine("");
      if (log.LineCount() > LogLineLimit) log.ClearLog();
      row = log.LineCount();
      log.ReplaceLine(row, AddressToHex(byte.address) + " ");
      onLine = 0;
    }
    log.ReplaceLine(row, log.ReadLine(row) + " " + ByteToHex(byte.value));
    ++onLine;
    if (observer) observer->ByteListed(i + 1, changes.size());
    writer.SettleIfStopping();
    session.StopIfInterrupted([&] {
      return "interrupted after " + std::to_string(i + 1) + " of the " + std::to_string(changes.size()) +
             " bytes that differ; the last written was at " + AddressToHex(byte.address);
    });
  }
  return writer.Finish();
}

}  // namespace

std::optional<std::string> ChangedFlashRefusal(const ChipDescription& chip) {
  if (chip.byteWriteErasesItself) return std::nullopt;
  return "the " + MakersName(chip) + " cannot be re-flashed byte by byte: its byte write does not erase the byte " +
         "first, and its datasheet asks for a chip erase before the code is written again (flash it with --erase " +
         "instead)";
}

ChangedFlashResult RunChangedFlashJob(ProgrammerLink& link, ProgressLog& log, const AddressedBytes& file,
                                      ChangedFlashReport* report) {
  if (const std::optional<std::string> refused = ChangedFlashRefusal(link.Chip())) throw DrelvanError(*refused);
  RequireMiso(link);
  ChangedFlashResult result;
  std::vector<std::uint16_t> addresses;
  addresses.reserve(file.size());
  for (const AddressedByte& byte : file) addresses.push_back(byte.address);

  LinkSession session(link, ReleaseOrder::Program);
  const auto readSoFar = [&](std::size_t done) {
    return "interrupted after reading " + std::to_string(done) + " of " + std::to_string(file.size()) +
           " bytes; nothing was written";
  };
  EnterProgramming(session, Entry::Program, readSoFar(0));

  AddressedBytes changes;
  std::optional<std::uint8_t> first;
  bool oneValue = true;
  ReadAddresses(link, session, addresses, Begin(report, ChangedStep::Read, file.size()),
                [&](std::size_t i, std::uint8_t value) {
                  if (!first) first = value;
                  oneValue = oneValue && value == *first;
                  if (value != file[i].value) changes.push_back(file[i]);
                }, readSoFar);
  result.compared = file.size();
  if (first && oneValue && file.size() > 1) result.oneValue = first;

  result.streamed = WriteChanges(link, session, log, changes, Begin(report, ChangedStep::Write, changes.size()));
  result.written = changes.size();

  std::vector<std::uint16_t> written;
  written.reserve(changes.size());
  for (const AddressedByte& byte : changes) written.push_back(byte.address);
  VerifyResult verify;
  verify.misoWire = link.Abilities().misoWire;
  try {
    ReadAddresses(link, session, written, Begin(report, ChangedStep::Verify, written.size()),
                  [&](std::size_t i, std::uint8_t value) {
                    ++verify.compared;
                    if (value == changes[i].value) return;
                    if (verify.mismatches++ < MismatchesKept) verify.first.push_back({changes[i].address, value, changes[i].value});
                  },
                  [&](std::size_t done) {
                    return "interrupted after verifying " + std::to_string(done) + " of the " + std::to_string(written.size()) +
                           " bytes written";
                  });
  } catch (const InterruptedError& error) {
    throw InterruptedError("the " + std::to_string(changes.size()) + " bytes that differed are written; " + error.what());
  }
  session.Finish();
  if (!verify.Passed()) throw VerifyFailed(verify);
  return result;
}

std::string ChangedSummaryText(const ChangedFlashResult& result) {
  if (result.written == 0) return "wrote 0 of " + std::to_string(result.compared) + " bytes: the chip already holds the file";
  return "wrote " + std::to_string(result.written) + " of " + std::to_string(result.compared) + " bytes; the other " +
         std::to_string(result.compared - result.written) + " were already right";
}

}  // namespace drelvan
