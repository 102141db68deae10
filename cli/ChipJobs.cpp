#include "cli/ChipJobs.h"

#include <algorithm>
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
#include "base/ChipDescription.h"

namespace drelvan::cli {

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// What the run has done so far stays on the terminal above what it says next.
void MakeRoom(CliListing& listing, ProgressBar& bar) {
  listing.Flush();
  bar.Clear();
}

// The progress bar's first estimate, where the run's clock is the wall clock.
void ExpectPerByte(const CliOptions& options, ProgressBar& bar, double ms) {
  const bool wallClock = !options.Simulated() || (options.portName.kind == PortName::Kind::Simulator && !options.fast);
  bar.ExpectPerByte(wallClock ? ms : 0);
}

void Verify(const CliOptions& options, ProgrammerLink& link, const MemoryArea& area,
            const AddressedBytes& expected, ProgressBar& bar) {
  bar.Restart();
  ExpectPerByte(options, bar, link.Abilities().instructionMs);
  const VerifyResult result = RunVerifyJob(link, area, expected, &bar);
  bar.Clear();
  if (!result.Passed()) throw DrelvanError(VerifyFailureText(result));
  Say(VerifiedText(result.compared));
  if (result.oneValue) PrintError(OneValueWarning(*result.oneValue, result.compared));
}

// --verify after a write: a verify that is stopped says that the write itself was done.
void VerifyWritten(const CliOptions& options, ProgrammerLink& link, const MemoryArea& area,
                   const AddressedBytes& written, ProgressBar& bar) {
  try {
    Verify(options, link, area, written, bar);
  } catch (const InterruptedError& error) {
    throw InterruptedError("the write of all " + std::to_string(written.size()) + " bytes is done; the verify was " +
                           error.what());
  }
}

void WarnEepromCleared() { PrintError("warning: the erase also cleared the 2 KB EEPROM"); }

void Flash(const CliOptions& options, const JobInput& input, ProgrammerLink& link,
           ProgressLog& log, CliListing& listing, ProgressBar& bar) {
  const bool hex = options.job == JobKind::FlashHex;
  const ChipOptions& chip = options.chip;
  if (chip.erase) {
    bool eraseSent = false;
    try {
      RunEraseJob(link, &eraseSent);
    } catch (const DrelvanError&) {
      // Stopped or failed after the instruction went out: the EEPROM is blank all the same.
      if (eraseSent) WarnEepromCleared();
      throw;
    }
    WarnEepromCleared();
  }
  const FlashOptions flash{.skipErased = chip.erase, .poll = chip.poll};
  ExpectPerByte(options, bar, link.Abilities().instructionMs + ByteWriteMs + (hex ? 0 : FlashBinExtraWaitMs));
  if (chip.erase) {
    // The FF are listed but not sent: they take no time.
    std::vector<double> weights;
    const auto weigh = [&](std::uint8_t byte) { weights.push_back(byte == 0xFF ? 0 : 1); };
    if (hex) {
      for (const HexRecord& record : input.program->records) std::for_each(record.data.begin(), record.data.end(), weigh);
    } else {
      std::for_each(input.image->begin(), input.image->end(), weigh);
    }
    bar.WeighBytes(weights);
  }
  const FlashResult result = hex ? RunFlashHexJob(link, log, *input.program, &bar, flash)
                                 : RunFlashBinJob(link, log, *input.image, &bar, flash);
  MakeRoom(listing, bar);
  if (chip.erase) {
    Say("sent " + std::to_string(result.bytesSent) + " of " + std::to_string(result.bytesWritten) +
        " bytes; the other " + std::to_string(result.bytesWritten - result.bytesSent) +
        " are FF, which the erase left there");
  }
  if (chip.verify) VerifyWritten(options, link, CodeArea, input.bytes, bar);
}

void Read(const CliOptions& options, ProgrammerLink& link, const MemoryArea& area, bool hex,
          ProgressBar& bar) {
  // Made before a line moves: a folder that cannot take the file stops the job here.
  ReplacementFile file(options.file);
  file.StopWaitingWhen([&link] { return link.Interrupt().Requested(); });
  ExpectPerByte(options, bar, link.Abilities().instructionMs);
  const std::vector<std::uint8_t> bytes = RunReadJob(link, area, &bar);
  bar.Clear();
  file.Commit(hex ? IntelHexText(bytes) : std::string(bytes.begin(), bytes.end()));
  Say("read " + std::to_string(bytes.size()) + " bytes into " + options.file);
  if (const auto value = OneValue(bytes)) PrintError(OneValueWarning(*value, bytes.size()));
}

}  // namespace

void RunChipJob(const CliOptions& options, const JobInput& input, ProgrammerLink& link,
                ProgressLog& log, CliListing& listing, ProgressBar& bar) {
  const ChipOptions& chip = options.chip;
  switch (options.job) {
    case JobKind::Erase: RunEraseJob(link); break;
    case JobKind::FlashHex:
    case JobKind::FlashBin: Flash(options, input, link, log, listing, bar); break;
    case JobKind::VerifyHex:
    case JobKind::VerifyBin: Verify(options, link, CodeArea, input.bytes, bar); break;
    case JobKind::ReadHex: Read(options, link, CodeArea, true, bar); break;
    case JobKind::ReadBin: Read(options, link, CodeArea, false, bar); break;
    case JobKind::EepromRead: Read(options, link, EepromArea, NamesIntelHexFile(options.file), bar); break;
    case JobKind::EepromVerify: Verify(options, link, EepromArea, input.bytes, bar); break;
    case JobKind::EepromWrite:
      ExpectPerByte(options, bar, link.Abilities().instructionMs + ByteWriteMs);
      RunEepromWriteJob(link, log, input.bytes, FlashOptions{.poll = chip.poll}, &bar);
      MakeRoom(listing, bar);
      if (chip.verify) VerifyWritten(options, link, EepromArea, input.bytes, bar);
      break;
    case JobKind::Lock:
      RunLockJob(link, chip.lockMode);
      Say("lock mode " + std::to_string(chip.lockMode) + " written; only a chip erase clears it");
      break;
  }
}

}  // namespace drelvan::cli
