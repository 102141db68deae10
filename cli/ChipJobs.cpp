#include "cli/ChipJobs.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/DrelvanError.h"
#include "base/InterruptedError.h"
#include "cli/CliRun.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexWriter.h"
#include "jobs/ReadCheck.h"
#include "jobs/ReadJobs.h"
#include "jobs/ReplacementFile.h"

namespace drelvan::cli {

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// What the run has done so far stays on the terminal above what it says next.
void MakeRoom(CliListing& listing, ProgressBar& bar) {
  listing.Flush();
  bar.Clear();
}

void Verify(SerialLines& lines, const PortChoice& port, const MemoryArea& area, const AddressedBytes& expected,
            ProgressBar& bar) {
  bar.Restart();
  const VerifyResult result = RunVerifyJob(lines, port, area, expected, &bar);
  bar.Clear();
  if (!result.Passed()) throw DrelvanError(VerifyFailureText(result));
  Say(VerifiedText(result.compared));
  if (result.oneValue) PrintError(OneValueWarning(*result.oneValue, result.compared));
}

// --verify after a write: a verify that is stopped says that the write itself was done.
void VerifyWritten(SerialLines& lines, const PortChoice& port, const MemoryArea& area, const AddressedBytes& written,
                   ProgressBar& bar) {
  try {
    Verify(lines, port, area, written, bar);
  } catch (const InterruptedError& error) {
    throw InterruptedError("the write of all " + std::to_string(written.size()) + " bytes is done; the verify was " +
                           error.what());
  }
}

void Flash(const CliOptions& options, SerialLines& lines, const PortChoice& port, ProgressLog& log,
           CliListing& listing, FileChooser& chooser, ProgressBar& bar) {
  const bool hex = options.job == JobKind::FlashHex;
  const ChipOptions& chip = options.chip;
  // Read and checked whole before the erase touches the chip, and again by the flash job.
  AddressedBytes bytes;
  if (chip.erase || chip.verify) {
    bytes = hex ? ReadHexFileBytes(options.file, CodeArea) : ReadImageFileBytes(options.file, CodeArea);
  }
  if (chip.erase) {
    RunEraseJob(lines, port);
    PrintError("warning: the erase also cleared the 2 KB EEPROM");
  }
  const FlashOptions flash{.skipErased = chip.erase, .poll = chip.poll};
  const FlashResult result = hex ? RunFlashHexJob(lines, port, log, chooser, &bar, flash)
                                 : RunFlashBinJob(lines, port, log, chooser, &bar, flash);
  MakeRoom(listing, bar);
  if (chip.erase) {
    Say("sent " + std::to_string(result.bytesSent) + " of " + std::to_string(result.bytesWritten) +
        " bytes; the other " + std::to_string(result.bytesWritten - result.bytesSent) +
        " are FF, which the erase left there");
  }
  if (chip.verify) VerifyWritten(lines, port, CodeArea, bytes, bar);
}

void Read(const CliOptions& options, SerialLines& lines, const PortChoice& port, const MemoryArea& area, bool hex,
          ProgressBar& bar) {
  // Made before a line moves: a folder that cannot take the file stops the job here.
  ReplacementFile file(options.file);
  const std::vector<std::uint8_t> bytes = RunReadJob(lines, port, area, &bar);
  bar.Clear();
  file.Commit(hex ? IntelHexText(bytes) : std::string(bytes.begin(), bytes.end()));
  Say("read " + std::to_string(bytes.size()) + " bytes into " + options.file);
  if (const auto value = OneValue(bytes)) PrintError(OneValueWarning(*value, bytes.size()));
}

}  // namespace

void RunChipJob(const CliOptions& options, SerialLines& lines, const PortChoice& port, ProgressLog& log,
                CliListing& listing, FileChooser& chooser, ProgressBar& bar) {
  const ChipOptions& chip = options.chip;
  switch (options.job) {
    case JobKind::Erase: RunEraseJob(lines, port); break;
    case JobKind::FlashHex:
    case JobKind::FlashBin: Flash(options, lines, port, log, listing, chooser, bar); break;
    case JobKind::VerifyHex: Verify(lines, port, CodeArea, ReadHexFileBytes(options.file, CodeArea), bar); break;
    case JobKind::VerifyBin: Verify(lines, port, CodeArea, ReadImageFileBytes(options.file, CodeArea), bar); break;
    case JobKind::ReadHex: Read(options, lines, port, CodeArea, true, bar); break;
    case JobKind::ReadBin: Read(options, lines, port, CodeArea, false, bar); break;
    case JobKind::EepromRead: Read(options, lines, port, EepromArea, NamesIntelHexFile(options.file), bar); break;
    case JobKind::EepromVerify: Verify(lines, port, EepromArea, ReadEitherFileBytes(options.file, EepromArea), bar); break;
    case JobKind::EepromWrite: {
      const AddressedBytes bytes = ReadEitherFileBytes(options.file, EepromArea);
      RunEepromWriteJob(lines, port, log, bytes, FlashOptions{.poll = chip.poll}, &bar);
      MakeRoom(listing, bar);
      if (chip.verify) VerifyWritten(lines, port, EepromArea, bytes, bar);
      break;
    }
    case JobKind::Lock:
      RunLockJob(lines, port, chip.lockMode);
      Say("lock mode " + std::to_string(chip.lockMode) + " written; only a chip erase clears it");
      break;
  }
}

}  // namespace drelvan::cli
