#pragma once

#include "cli/CliListing.h"
#include "cli/CliOptions.h"
#include "cli/JobInput.h"
#include "cli/ProgressBar.h"
#include "log/ProgressLog.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan::cli {

// `--changed` with flash-hex and flash-bin: the re-flash that writes only the bytes that differ
// (jobs/ChangedFlash.h).

// How --changed combines with the job, the chip and the other options; throws UsageError before
// the port is opened. It goes with the two flash jobs only, needs the chip's MISO, is refused
// on a chip whose byte write does not erase its byte, and with --erase, which writes every byte.
// --poll is what it does anyway; --verify reads the whole file back after it.
void CheckChangedOptions(const CliOptions& options);

// Runs it: the listing of the bytes written to stdout, the progress of its read, its writes and
// its verify on the bar, then how many were written and verified to stderr; with --verify the
// whole file read back once more. Throws as the job does.
void RunChangedFlash(const CliOptions& options, const JobInput& input, ProgrammerLink& link, ProgressLog& log,
                     CliListing& listing, ProgressBar& bar);

}  // namespace drelvan::cli
