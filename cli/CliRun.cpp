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

// Runs the job itself; a job's error, or how far it came when it was interrupted, goes to
// stderr, after the listing up to the last byte written.
Outcome RunJob(const CliOptions& options, const JobInput& input, ProgrammerLink& link) {
  const bool terminal = DRELVAN_ISATTY(DRELVAN_FILENO(stderr)) != 0;
  ProgressBar bar(stderr, terminal);
  CliListing listing(stdout);
  listing.SetQuiet(options.quiet);
  listing.SetBeforePrint([&bar] { bar.Clear(); });
  // A listing that cannot be written ends the job as a Ctrl-C does: cleanly, after the byte.
  listing.SetOnWriteFailure([&link] { link.Interrupt().Request(); });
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
    RunChipJob(options, input, link, log, listing, bar);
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
  if (jobDone && options.job != JobKind::Erase) {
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
  const JobInput input = ReadJobInput(options);
  if (input.warning) PrintError(*input.warning);
  const std::unique_ptr<Backend> backend = MakeRunBackend(options);
  RunOutputs outputs(options, interrupt);
  LineTrace trace;
  const std::unique_ptr<ProgrammerLink> link =
      backend->MakeLink(interrupt, {.trace = options.trace ? &trace : nullptr,
                                    .misoWired = options.chip.misoOnCts,
                                    .crystalMhz = options.crystalMhz,
                                    .chip = options.target});
  link->StartClock();
  const double start = link->NowMs();
  const Outcome outcome = RunJob(options, input, *link);
  const double jobMs = link->NowMs() - start;

  // The chip's summary, the trace and the chip's images come after an interrupt too: they show
  // the release. The summary first: a FIFO may keep the outputs waiting for their reader.
  const bool done = outcome == Outcome::Done;
  const bool chipGood = !backend->Chip() || ReportSimulatedChip(options, input, *backend, done, jobMs);
  // The back end's own lines: on the FT232R its sample rate as the open measured it, and a
  // crystal's faster rate that the adapter did not reach (the job ran, slower).
  for (const std::string& line : backend->SummaryLines()) std::fprintf(stderr, "%s\n", line.c_str());
  const bool written = outputs.Commit(trace, backend->Chip(), done);
  if (outcome == Outcome::Interrupted || outputs.Interrupted()) return InterruptExitStatus();
  return done && chipGood && written ? ExitDone : ExitFailed;
}

}  // namespace drelvan::cli
