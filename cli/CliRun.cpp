#include "cli/CliRun.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define DRELVAN_ISATTY _isatty
#define DRELVAN_FILENO _fileno
#else
#include <unistd.h>
#define DRELVAN_ISATTY isatty
#define DRELVAN_FILENO fileno
#endif

#include "backends/BackendRegistry.h"
#include "base/DrelvanError.h"
#include "base/InterruptedError.h"
#include "cli/ChipJobs.h"
#include "cli/CliListing.h"
#include "cli/InterruptSignals.h"
#include "cli/JobInput.h"
#include "cli/ProgressBar.h"
#include "cli/SimChipSetup.h"
#include "cli/SimSummary.h"
#include "jobs/HexText.h"
#include "jobs/IdentifyJob.h"
#include "jobs/IdentifyText.h"
#include "jobs/ReplacementFile.h"
#include "port/discovery/PortList.h"
#include "sim/ChipModel.h"
#include "sim/LineTrace.h"
#include "sim/VcdWriter.h"

namespace drelvan::cli {

namespace {

// The back end a run drives, from the registry, given what the options ask of it.
std::unique_ptr<Backend> MakeRunBackend(const CliOptions& options) {
  BackendSettings settings;
  settings.options = options.backendOptions;
  settings.setUpChip = [&options](ChipModel& chip) { SetUpSimChip(options, chip); };
  settings.chip = options.target;
  return MakeBackend(options.port, settings);
}

// A job that makes a file would hand its content back by returning, and the file would be
// written only on Done: an interrupted or failed job leaves no partial file behind.
enum class Outcome { Done, Failed, Interrupted };

// The links a run makes on its back end, one after the other (the probe of --chip auto and
// identify, then the job's, made for the chip), and the time they took on their clocks.
class RunLinks {
 public:
  RunLinks(Backend& backend, InterruptRequest& interrupt, const LinkOptions& options)
      : backend_(backend), interrupt_(interrupt), options_(options) {}

  // The link for this chip, its clock started; crystal: the phases of the crystal given.
  ProgrammerLink& Make(const ChipDescription& chip, bool crystal) {
    Retire();
    LinkOptions options = options_;
    options.chip = &chip;
    if (!crystal) options.crystalMhz.reset();
    link_ = backend_.MakeLink(interrupt_, options);
    link_->StartClock();
    start_ = link_->NowMs();
    return *link_;
  }
  double Ms() const { return earlierMs_ + (link_ ? link_->NowMs() - start_ : 0); }

 private:
  void Retire() {
    if (link_) earlierMs_ += link_->NowMs() - start_;
    link_.reset();
  }

  Backend& backend_;
  InterruptRequest& interrupt_;
  LinkOptions options_;
  std::unique_ptr<ProgrammerLink> link_;
  double start_ = 0;
  double earlierMs_ = 0;
};

// The chip --chip auto found; where it found none that it can name, the refusal says what to
// give instead.
const ChipDescription& FoundChip(const ChipIdentity& identity) {
  const std::string nameIt = "; name the chip with --chip 89s8252 or --chip 89s53";
  switch (identity.kind) {
    case ChipIdentity::Kind::Known: return *identity.chip;
    case ChipIdentity::Kind::NoAnswer:
      throw DrelvanError(std::string("--chip auto found no AT89S51 or AT89S52: ") + NoSignatureText + nameIt);
    case ChipIdentity::Kind::NoSignature:
      throw DrelvanError("--chip auto: the chip answers as an AT89S51 or AT89S52 but gives no signature (" +
                         SignatureText(identity.reading.bytes) +
                         "): it may be locked (lock mode 3 or 4); name it with --chip 89s51 or --chip 89s52 "
                         "(a chip erase clears the lock bits)");
    case ChipIdentity::Kind::OtherSignature: break;
  }
  throw DrelvanError("--chip auto: the chip answers as an AT89S51 or AT89S52, but no chip known here has the "
                     "device byte " + ByteToHex(identity.Device()) + nameIt);
}

// Runs the job itself; a job's error, or how far it came when it was interrupted, goes to
// stderr, after the listing up to the last byte written. With --chip auto the chip is found
// first and the job runs for it, with its options (jobOptions) and its file's bytes (input).
Outcome RunJob(const CliOptions& options, JobInput& input, RunLinks& links, InterruptRequest& interrupt,
               CliOptions& jobOptions) {
  const bool terminal = DRELVAN_ISATTY(DRELVAN_FILENO(stderr)) != 0;
  ProgressBar bar(stderr, terminal);
  CliListing listing(stdout);
  // What identify found is its result, not a listing.
  listing.SetQuiet(options.quiet && options.job != JobKind::Identify);
  listing.SetBeforePrint([&bar] { bar.Clear(); });
  // A listing that cannot be written ends the job as a Ctrl-C does: cleanly, after the byte.
  listing.SetOnWriteFailure([&interrupt] { interrupt.Request(); });
  ProgressLog log(listing);

  Outcome outcome = Outcome::Done;
  const auto report = [&](const DrelvanError& error, Outcome how) {
    listing.Flush();
    bar.Clear();
    if (listing.WriteFailure()) PrintError("cannot write the listing: " + *listing.WriteFailure());
    PrintError(error.what());
    outcome = how;
  };
  try {
    if (options.job == JobKind::Identify || options.autoChip) {
      // The probe keeps the slow phases, which every chip of the family takes.
      const ChipIdentity identity = RunIdentifyJob(links.Make(*AutoProbeChip, false));
      if (options.job == JobKind::Identify) {
        for (const std::string& line : IdentityLines(identity)) listing.AppendRow(line);
      } else {
        const ChipDescription& found = FoundChip(identity);
        std::fprintf(stderr, "--chip auto: the chip is an %s (signature %s)\n", ChipTitleText(found).c_str(),
                     SignatureText(identity.reading.bytes).c_str());
        jobOptions.target = &found;
        // The file was checked against the largest chip auto finds; now against this one.
        if (&found != AutoProbeChip) input = ReadJobInput(jobOptions);
      }
    }
    if (options.job != JobKind::Identify) {
      RunChipJob(jobOptions, input, links.Make(jobOptions.Target(), true), log, listing, bar);
    }
  } catch (const InterruptedError& error) {
    report(error, Outcome::Interrupted);
  } catch (const DrelvanError& error) {
    report(error, Outcome::Failed);
  }
  listing.Flush();
  bar.Clear();
  if (listing.WriteFailure()) {
    if (outcome == Outcome::Done) PrintError("cannot write the listing: " + *listing.WriteFailure());
    // Stopped by the failed write, not by the user: a failure.
    outcome = Outcome::Failed;
  }
  return outcome;
}

// The files a run writes besides a read job's own: --trace, --image-out and --eeprom-out. Made
// before the job, so that a folder that cannot take them stops the run before a line moves; after
// the job, however it ended, each is written on its own, and one that cannot be written leaves
// the others and the summary alone.
class RunOutputs {
 public:
  RunOutputs(const CliOptions& options, InterruptRequest& interrupt) {
    const auto make = [&](std::optional<ReplacementFile>& file, const std::optional<std::string>& path) {
      if (!path) return;
      file.emplace(*path);
      file->StopWaitingWhen([&interrupt] { return interrupt.Requested(); });
    };
    make(trace_, options.trace);
    make(code_, options.imageOut);
    make(eeprom_, options.chip.eepromOut);
  }

  // False when one of them could not be written; each failure is said, after "the job is done"
  // when it was, so that the user knows the chip is programmed all the same.
  bool Commit(const LineTrace& trace, const ChipModel* chip, bool jobDone) {
    bool good = true;
    const auto commit = [&](std::optional<ReplacementFile>& file, const auto& content) {
      if (!file) return;
      try {
        file->Commit(content());
      } catch (const InterruptedError& error) {
        // The chip is programmed all the same: a Ctrl-C here stopped only the wait for a reader.
        PrintError((jobDone ? "the job is done, but " : "") + std::string(error.what()));
        interrupted_ = true;
      } catch (const DrelvanError& error) {
        PrintError((jobDone ? "the job is done, but " : "") + std::string(error.what()));
        good = false;
      }
    };
    commit(trace_, [&] {
      std::ostringstream text;
      WriteVcd(trace, text);
      return text.str();
    });
    if (chip) {
      commit(code_, [&] { return std::string(chip->Code().begin(), chip->Code().end()); });
      commit(eeprom_, [&] { return std::string(chip->Data().begin(), chip->Data().end()); });
    }
    return good;
  }
  // Ctrl-C ended the wait of a FIFO for its reader.
  bool Interrupted() const { return interrupted_; }

 private:
  std::optional<ReplacementFile> trace_;
  std::optional<ReplacementFile> code_;
  std::optional<ReplacementFile> eeprom_;
  bool interrupted_ = false;
};

// The simulator's summary after a run. False when the chip does not hold what the job asked of it.
bool ReportSimulatedChip(const CliOptions& options, const JobInput& input, const Backend& backend, bool jobDone,
                         double jobMs) {
  std::optional<std::vector<int>> expected;
  if (jobDone && options.job != JobKind::Erase && options.job != JobKind::Identify) {
    expected = FileBytesByAddress(options.Target(), options.job, input.bytes);
  }
  return PrintSimSummary(*backend.Chip(), options.job, expected, jobMs, backend.JobTimeNote());
}

}  // namespace

void PrintError(const std::string& message) { std::fprintf(stderr, "drelvan-cli: %s\n", message.c_str()); }

int ListPorts() {
  // Each back end's own discovery. An FT232R is both: its serial port (when its driver holds it)
  // and the bit-bang back end.
  const std::vector<SerialPortInfo> ports = DiscoverPorts();
  if (ports.empty()) std::printf("no serial ports found\n");
  for (const SerialPortInfo& port : ports) std::printf("%s\n", DescribePort(port).c_str());
  return ExitDone;
}

int RunCommandLineJob(const CliOptions& options) {
  // Before the port is touched: from here on a Ctrl-C ends the job cleanly, never the program.
  InterruptRequest& interrupt = InstallInterruptHandlers();
  if (options.backend && options.backend->unavailable) {
    if (const std::optional<std::string> unavailable = options.backend->unavailable()) {
      PrintError(*unavailable);
      return ExitFailed;
    }
  }
  // The job's file, read and checked once and whole before a line moves.
  JobInput input = ReadJobInput(options);
  if (input.warning) PrintError(*input.warning);
  const std::unique_ptr<Backend> backend = MakeRunBackend(options);
  RunOutputs outputs(options, interrupt);
  LineTrace trace;
  RunLinks links(*backend, interrupt,
                 {.trace = options.trace ? &trace : nullptr,
                  .misoWired = options.chip.misoOnCts,
                  .crystalMhz = options.crystalMhz,
                  .chip = options.target});
  CliOptions jobOptions = options;
  const Outcome outcome = RunJob(options, input, links, interrupt, jobOptions);
  const double jobMs = links.Ms();

  // The chip's summary, the trace and the chip's images come after an interrupt too: they show
  // the release. The summary first: a FIFO may keep the outputs waiting for their reader.
  const bool done = outcome == Outcome::Done;
  const bool chipGood = !backend->Chip() || ReportSimulatedChip(jobOptions, input, *backend, done, jobMs);
  // The back end's own lines: on the FT232R its sample rate as the open measured it, and a
  // crystal's faster rate that the adapter did not reach (the job ran, slower).
  for (const std::string& line : backend->SummaryLines()) std::fprintf(stderr, "%s\n", line.c_str());
  const bool written = outputs.Commit(trace, backend->Chip(), done);
  if (outcome == Outcome::Interrupted || outputs.Interrupted()) return InterruptExitStatus();
  return done && chipGood && written ? ExitDone : ExitFailed;
}

}  // namespace drelvan::cli
