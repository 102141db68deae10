#pragma once

#include "cli/CliListing.h"
#include "cli/CliOptions.h"
#include "cli/JobInput.h"
#include "cli/ProgressBar.h"
#include "log/ProgressLog.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan::cli {

// Runs the flash jobs with their options (--erase first, --poll, --verify after) and the jobs
// of the fourth wire, the EEPROM and the lock bits. The listing goes to stdout as the flash
// jobs make it; what was verified, read, sent or warned about to stderr. Throws DrelvanError
// as the jobs do, also for a verify that failed. The job's file is the one input has read.
void RunChipJob(const CliOptions& options, const JobInput& input, ProgrammerLink& link,
                ProgressLog& log, CliListing& listing, ProgressBar& bar);

}  // namespace drelvan::cli
