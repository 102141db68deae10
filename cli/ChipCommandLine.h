#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace drelvan::cli {

// The part of the command line that belongs to the fourth wire, the EEPROM and the lock bits;
// ParseCommandLine hands each word to these first.

// Takes the option at args[i] (and its value, moving i on) when it is one of these; false
// otherwise. Throws UsageError for a value that makes no sense.
bool ParseChipOption(const std::vector<std::string>& args, std::size_t& i, CliOptions& options);
// Takes the job when it is one of these (verify-hex FILE ... lock MODE); false otherwise.
bool ParseChipJob(const std::vector<std::string>& words, CliOptions& options);
// How the options combine, once the job and the port are known: every reading job and option
// needs --miso cts, lock needs --yes, the simulator's options need --port sim.
void CheckChipOptions(const CliOptions& options);

// The job's name on the command line ("flash-hex").
std::string JobName(JobKind job);

// Jobs that read the chip back (and so need --miso cts).
bool ReadsTheChip(JobKind job);

// The usage lines of these jobs and options.
extern const std::string ChipJobsUsage;
extern const std::string ChipOptionsUsage;

}  // namespace drelvan::cli
