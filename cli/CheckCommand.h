#pragma once

#include "cli/CliOptions.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan::cli {

// "check": the wiring check on the run's link, each line on stdout as it is found. Throws
// DrelvanError when the loop is not proven, so that the run exits 1 with the verdict.
void RunCheckCommand(const CliOptions& options, ProgrammerLink& link);

}  // namespace drelvan::cli
