#include "cli/ChangedFlashRun.h"

#include <cstdio>
#include <string>

#include "cli/ChipCommandLine.h"
#include "cli/CliRun.h"
#include "jobs/ChangedFlash.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadCheck.h"
#include "jobs/ReadJobs.h"
#include "jobs/WriteWorkflow.h"

namespace drelvan::cli {

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// The bar through the job's steps: each counts its own bytes and its own time.
class ChangedWords : public ChangedFlashReport {
 public:
  ChangedWords(const CliOptions& options, const ProgrammerLink& link, CliListing& listing, ProgressBar& bar)
      : options_(options), link_(link), listing_(listing), bar_(bar) {}

  JobObserver* Begins(ChangedStep step, std::size_t /*bytes*/) override {
    if (step == ChangedStep::Verify) listing_.Flush();
    bar_.Restart();
    const double instructionMs = link_.Abilities().instructionMs;
    // A written byte: its write, its cycle, and the poll's read that sees it end.
    const double perByte = step == ChangedStep::Write ? 2 * instructionMs + link_.Chip().byteWriteMs / 2 : instructionMs;
    bar_.ExpectPerByte(options_.OnWallClock() ? perByte : 0);
    return &bar_;
  }

 private:
  const CliOptions& options_;
  const ProgrammerLink& link_;
  CliListing& listing_;
  ProgressBar& bar_;
};

}  // namespace

void CheckChangedOptions(const CliOptions& options) {
  const ChipOptions& chip = options.chip;
  if (!chip.changed) return;
  if (options.job != JobKind::FlashHex && options.job != JobKind::FlashBin) {
    throw UsageError("--changed goes with flash-hex or flash-bin, not " + JobName(options.job));
  }
  if (chip.erase) {
    throw UsageError("--changed writes only the bytes that differ from the chip's, --erase clears the chip and writes "
                     "every byte: give one");
  }
  if (!chip.misoOnCts) {
    throw UsageError("--changed reads the chip first to find the bytes that differ: it needs the chip's MISO wired to "
                     "CTS (--miso cts)");
  }
  if (const std::optional<std::string> refused = ChangedFlashRefusal(options.Target())) {
    throw UsageError("--changed: " + *refused);
  }
}

void RunChangedFlash(const CliOptions& options, const JobInput& input, ProgrammerLink& link, ProgressLog& log,
                     CliListing& listing, ProgressBar& bar) {
  ChangedWords words(options, link, listing, bar);
  const ChangedFlashResult result = RunChangedFlashJob(link, log, input.bytes, &words);
  listing.Flush();
  bar.Clear();
  if (result.streamed.rewritten != 0) {
    Say("note: " + std::to_string(result.streamed.rewritten) + " writes made again: bytes whose write cycle outgrew the "
        "stream's reads or that read back other than written");
  }
  Say(ChangedSummaryText(result));
  if (result.written != 0) Say(VerifiedText(result.written) + " written");
  // Nothing written on the word of a read that gave one value everywhere proves nothing.
  if (result.oneValue && result.written == 0) {
    PrintError(OneValueWarning(*result.oneValue, result.compared, link.Abilities().misoWire));
  }
  if (!options.chip.verify) return;
  // --verify: every byte of the file once more, in an entry of its own.
  bar.Restart();
  bar.ExpectPerByte(options.OnWallClock() ? link.Abilities().instructionMs : 0);
  const VerifyResult verify = RunVerifyJob(link, AreaOf(link.Chip(), Memory::Code), input.bytes, &bar);
  bar.Clear();
  if (!verify.Passed()) throw VerifyFailed(verify);
  Say(VerifiedText(verify.compared));
  if (verify.oneValue) PrintError(OneValueWarning(*verify.oneValue, verify.compared, verify.misoWire));
}

}  // namespace drelvan::cli
