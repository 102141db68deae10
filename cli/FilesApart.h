#pragma once

#include "cli/CliOptions.h"

namespace drelvan::cli {

// Refuses a command line whose outputs (--trace, --image-out, --eeprom-out, a reading job's
// FILE) name a file that one of its inputs (the job's FILE, --image-in, --eeprom-in) or another
// output names: the run would destroy what it reads, or keep only one of two results. Files
// are compared by what they are (device and inode), so a hard link, a symbolic link or "./x"
// is the same file. A FIFO or a device is no file to destroy and is let through. Throws
// UsageError.
void CheckFilesApart(const CliOptions& options);

}  // namespace drelvan::cli
