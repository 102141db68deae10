#pragma once

#include "cli/CliOptions.h"

namespace drelvan::cli {

inline constexpr int ExitDone = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

// "drelvan-cli: <message>" on stderr.
void PrintError(const std::string& message);

// Runs the job the options name on the port they name and reports it: the listing on stdout,
// progress, errors and the simulator's summary on stderr. The exit status: ExitDone,
// ExitFailed, or after an interrupt (Ctrl-C, SIGTERM, a closed console) 128 + the signal.
int RunCommandLineJob(const CliOptions& options);

// "drelvan-cli ports": one line for each serial port of the system on stdout.
int ListPorts();

}  // namespace drelvan::cli
