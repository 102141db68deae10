#pragma once

#include "protocol/ProgrammerLink.h"

namespace drelvan {

// Erases the whole chip: Programming Enable, then Chip Erase, with the erase job's own entry
// and release (Entry::Erase, ReleaseOrder::Erase). Leaves the progress log alone.
// Throws DrelvanError when the port cannot be opened or the connection is lost, and
// InterruptedError when asked to stop: before the entry, after Programming Enable and its 10 ms,
// or after Chip Erase and its 100 ms. eraseSent, when given, is set once Chip Erase has gone
// out whole, however the job ends after it: the chip, and its EEPROM, are then blank.
void RunEraseJob(ProgrammerLink& link, bool* eraseSent = nullptr);

}  // namespace drelvan
