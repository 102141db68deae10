#pragma once

#include <cstdint>
#include <string>

#include "base/ChipDescription.h"
#include "protocol/MemoryInstructions.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// The error of a polled write that had not ended at the limit (a Late or StillBusy outcome),
// one text whichever link polled it: "DATA polling: the write of 3C to 0123 had not ended after
// 5 ms; it ended after 6.1 ms (a chip slower than that)", "...; it ended after at least 5.8 ms
// (...)" where the time is a lower bound (WriteOutcome::msIsLowerBound), or "...; still running
// after 25 ms, when reset was let go (...)";
// and of a write that ended but did not take (NotTaken): "the write of 3C to 0123 did not take:
// written 3 times, it reads back 1C (...)".
// The limit is the chip's (ChipDescription::pollLimitMs).
std::string SlowWriteText(const ChipDescription& chip, Memory memory, std::uint16_t address, std::uint8_t data,
                          const WriteOutcome& outcome);

}  // namespace drelvan
