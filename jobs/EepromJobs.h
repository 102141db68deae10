#pragma once

#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"
#include "jobs/JobHooks.h"
#include "log/ProgressLog.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// Writes bytes into the data EEPROM (the AT89S8252's 2 KB) with Write Data Memory, each with the
// fixed wait a code byte gets (ChipDescription::byteWriteMs, 5 ms) or polled, entering and
// leaving as the flash jobs do. Lists each byte after it has been written, 16 to a line behind
// the address of the line's first byte; a gap in the addresses starts a new line. The bytes come
// from a file read and checked whole beforehand.
FlashResult RunEepromWriteJob(ProgrammerLink& link, ProgressLog& log,
                              const AddressedBytes& bytes, const FlashOptions& options,
                              JobObserver* observer = nullptr);

// Programs the lock bits of a mode (the link's chip's firstLockMode to lastLockMode: 2, 3 or 4)
// with Write Lock Bits and waits the byte write's wait for it; on a chip whose modes are set in
// turn (the AT89S51/52), every mode from the first up to it, each with its wait. Only Chip Erase
// clears them again.
void RunLockJob(ProgrammerLink& link, int mode);

}  // namespace drelvan
