#include "cli/ChipJobs.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "cli/ChangedFlashRun.h"
#include "cli/CheckCommand.h"
#include "cli/CliRun.h"
#include "jobs/AddressedBytes.h"
#include "jobs/CodePages.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/HexText.h"
#include "jobs/IntelHexWriter.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadCheck.h"
#include "jobs/ReadJobs.h"
#include "jobs/ReplacementFile.h"
#include "jobs/WriteWorkflow.h"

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
  bar.ExpectPerByte(options.OnWallClock() ? ms : 0);
}

// What a byte of code read takes: on a chip moved in pages one byte of a page instruction, else
// a whole read instruction.
double ReadMsPerByte(const ProgrammerLink& link, Memory memory) {
  const double instructionMs = link.Abilities().instructionMs;
  if (!MovesPages(link, memory)) return instructionMs;
  return instructionMs / static_cast<double>(link.Chip().instructionLength);
}

void Verify(const CliOptions& options, ProgrammerLink& link, const MemoryArea& area, const AddressedBytes& expected,
            ProgressBar& bar) {
  bar.Restart();
  ExpectPerByte(options, bar, ReadMsPerByte(link, area.memory));
  const VerifyResult result = RunVerifyJob(link, area, expected, &bar);
  bar.Clear();
  if (!result.Passed()) throw VerifyFailed(result);
  Say(VerifiedText(result.compared));
  if (result.oneValue) PrintError(OneValueWarning(*result.oneValue, result.compared, result.misoWire));
}

// What the command line says of each step of a write: its progress on the bar, the erase's
// warning, the FF the erase spared, what was verified.
class WriteWords : public WriteReport {
 public:
  WriteWords(const CliOptions& options, const JobInput& input, const ProgrammerLink& link, CliListing& listing,
             ProgressBar& bar)
      : options_(options),
        input_(input),
        chip_(link.Chip()),
        instructionMs_(link.Abilities().instructionMs),
        pages_(MovesPages(link, Memory::Code) && options.job != JobKind::EepromWrite),
        listing_(listing),
        bar_(bar) {}

  JobObserver* Begins(WriteStep step) override {
    switch (step) {
      case WriteStep::Erase: return nullptr;
      case WriteStep::Write: ExpectWrite(); break;
      case WriteStep::Verify:
        bar_.Restart();
        ExpectPerByte(options_, bar_, pages_ ? instructionMs_ / static_cast<double>(chip_.instructionLength) : instructionMs_);
        break;
    }
    return &bar_;
  }
  void Erased() override {
    if (chip_.eepromSize == 0) return;
    PrintError("warning: the erase also cleared the " + std::to_string(chip_.eepromSize / 1024) + " KB EEPROM");
  }
  void Written(const FlashResult& result) override {
    MakeRoom(listing_, bar_);
    SayStreamed(result.streamed);
    if (!options_.chip.erase) return;
    Say("sent " + std::to_string(result.bytesSent) + " of " + std::to_string(result.bytesWritten) +
        " bytes; the other " + std::to_string(result.bytesWritten - result.bytesSent) +
        " are FF, which the erase left there");
  }
  void Verified(const VerifyResult& result) override {
    bar_.Clear();
    if (!result.Passed()) return;
    Say(VerifiedText(result.compared));
    if (result.oneValue) PrintError(OneValueWarning(*result.oneValue, result.compared, result.misoWire));
  }

 private:
  // A streamed write whose bytes had to be written again says so: the chip's write cycle grew.
  static void SayStreamed(const StreamedWrites& streamed) {
    if (streamed.rewritten == 0) return;
    std::string text = "note: " + std::to_string(streamed.rewritten) + (streamed.rewritten == 1 ? " write" : " writes") +
                       " made again";
    if (streamed.outgrownAt) {
      char cycle[32];
      std::snprintf(cycle, sizeof cycle, "%.2f", streamed.longestCycleMs);
      text += ": the write cycle grew past the stream's reads at " + AddressToHex(streamed.outgrownAt->address) +
              " (the longest cycle the stream saw ended within " + cycle + " ms), and every byte from there on was polled to its end";
    } else {
      text += ": bytes that read back other than written";
    }
    Say(text);
  }

  void ExpectWrite() {
    const JobKind job = options_.job;
    const double further = job == JobKind::FlashBin ? FlashBinExtraWaitMs : 0;
    // In pages a byte is one byte of the page's instruction and its share of the page's wait.
    const double perByte = pages_ ? instructionMs_ / static_cast<double>(chip_.instructionLength) +
                                        chip_.pageWriteMs / static_cast<double>(chip_.pageSize)
                                  : instructionMs_ + chip_.byteWriteMs + further;
    ExpectPerByte(options_, bar_, perByte);
    if (!options_.chip.erase) return;
    // The FF are listed but not sent: they take no time.
    std::vector<double> weights;
    const auto weigh = [&](std::uint8_t byte) { weights.push_back(byte == 0xFF ? 0 : 1); };
    if (job == JobKind::FlashHex) {
      for (const HexRecord& record : input_.program->records) std::for_each(record.data.begin(), record.data.end(), weigh);
    } else {
      std::for_each(input_.image->begin(), input_.image->end(), weigh);
    }
    bar_.WeighBytes(weights);
  }

  const CliOptions& options_;
  const JobInput& input_;
  const ChipDescription& chip_;
  double instructionMs_;
  bool pages_;  // code moved a page an instruction
  CliListing& listing_;
  ProgressBar& bar_;
};

void Write(const CliOptions& options, const JobInput& input, ProgrammerLink& link, ProgressLog& log,
           CliListing& listing, ProgressBar& bar) {
  WriteRequest request;
  request.target = options.job == JobKind::FlashHex   ? WriteRequest::Target::FlashHex
                   : options.job == JobKind::FlashBin ? WriteRequest::Target::FlashBin
                                                      : WriteRequest::Target::Eeprom;
  request.program = input.program ? &*input.program : nullptr;
  request.image = input.image ? &*input.image : nullptr;
  request.bytes = &input.bytes;
  request.erase = options.chip.erase;
  request.poll = options.chip.poll;
  request.verify = options.chip.verify;
  WriteWords words(options, input, link, listing, bar);
  RunWriteWorkflow(link, log, request, words);
}

void Read(const CliOptions& options, ProgrammerLink& link, const MemoryArea& area, bool hex,
          ProgressBar& bar) {
  // Made before a line moves: a folder that cannot take the file stops the job here.
  ReplacementFile file(options.file);
  file.StopWaitingWhen([&link] { return link.Interrupt().Requested(); });
  ExpectPerByte(options, bar, ReadMsPerByte(link, area.memory));
  const std::vector<std::uint8_t> bytes = RunReadJob(link, area, &bar);
  bar.Clear();
  file.Commit(hex ? IntelHexText(bytes) : std::string(bytes.begin(), bytes.end()));
  Say("read " + std::to_string(bytes.size()) + " bytes into " + options.file);
  if (const auto value = OneValue(bytes)) {
    PrintError(OneValueWarning(*value, bytes.size(), link.Abilities().misoWire));
  }
}

}  // namespace

void RunChipJob(const CliOptions& options, const JobInput& input, ProgrammerLink& link,
                ProgressLog& log, CliListing& listing, ProgressBar& bar) {
  const ChipOptions& chip = options.chip;
  const MemoryArea code = AreaOf(link.Chip(), Memory::Code);
  const MemoryArea eeprom = AreaOf(link.Chip(), Memory::Data);
  switch (options.job) {
    case JobKind::Erase: RunEraseJob(link); break;
    case JobKind::FlashHex:
    case JobKind::FlashBin:
      if (chip.changed) {
        RunChangedFlash(options, input, link, log, listing, bar);
        break;
      }
      [[fallthrough]];
    case JobKind::EepromWrite: Write(options, input, link, log, listing, bar); break;
    case JobKind::VerifyHex:
    case JobKind::VerifyBin: Verify(options, link, code, input.bytes, bar); break;
    case JobKind::ReadHex: Read(options, link, code, true, bar); break;
    case JobKind::ReadBin: Read(options, link, code, false, bar); break;
    case JobKind::EepromRead: Read(options, link, eeprom, NamesIntelHexFile(options.file), bar); break;
    case JobKind::EepromVerify: Verify(options, link, eeprom, input.bytes, bar); break;
    case JobKind::Check: RunCheckCommand(options, link); break;
    case JobKind::Lock:
      RunLockJob(link, chip.lockMode);
      Say("lock mode " + std::to_string(chip.lockMode) + " written; only a chip erase clears it");
      break;
    case JobKind::Identify: break;  // the run's own probe (cli/CliRun)
  }
}

}  // namespace drelvan::cli
