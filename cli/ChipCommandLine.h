#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace drelvan::cli {

// The jobs of the fourth wire, the EEPROM and the lock bits, and how the options combine with
// the jobs; the options themselves are all in cli/OptionTable.
// Takes the job when it is one of these (verify-hex FILE ... lock MODE); false otherwise.
bool ParseChipJob(const std::vector<std::string>& words, CliOptions& options);
// How the options combine, once the job and the port are known: every reading job and option
// needs --miso cts, lock needs --yes, the simulator's options need --port sim.
void CheckChipOptions(const CliOptions& options);

// The job's name on the command line ("flash-hex").
std::string JobName(JobKind job);

// Jobs that read the chip back (and so need --miso cts).
bool ReadsTheChip(JobKind job);
// Jobs that write a file's bytes into the chip, listing each (flash-hex, flash-bin, eeprom-write).
bool WritesFromAFile(JobKind job);

// The usage lines of these jobs.
extern const std::string ChipJobsUsage;

}  // namespace drelvan::cli
