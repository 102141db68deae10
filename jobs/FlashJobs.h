#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jobs/JobHooks.h"
#include "log/ProgressLog.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

struct FlashResult {
  bool cancelled = false;  // the user cancelled the file dialog; nothing was done
  std::size_t bytesWritten = 0;
  std::size_t bytesSent = 0;  // of those, the ones that went to the chip (an erased chip's FF do not)
  StreamedWrites streamed;    // on a link that streamed its polled writes: what it did
};
inline FlashResult CancelledFlash() {
  FlashResult result;
  result.cancelled = true;
  return result;
}

// The flash jobs stop on an interrupt request after the byte being written and its wait (before
// the entry, or after Programming Enable, when no byte has gone out yet) and throw
// InterruptedError; their listing then ends with the last byte written.

// Programs the chip from an Intel HEX file, listing each record's address and every byte after
// it has been written. The whole file is read and checked before a line moves.
FlashResult RunFlashHexJob(ProgrammerLink& link, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer = nullptr);

// Programs a raw image from address 0 up, listing each byte (16 to a line) before writing it.
// Each byte gets this much more after its write wait.
inline constexpr double FlashBinExtraWaitMs = 5;
FlashResult RunFlashBinJob(ProgrammerLink& link, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer = nullptr);

struct FlashOptions;  // jobs/ByteWriter.h
// The same two jobs with the erased chip's FF left out, or each write polled (FlashOptions). The
// listing is the file's either way: every byte, since the chip ends up holding each of them.
FlashResult RunFlashHexJob(ProgrammerLink& link, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer, const FlashOptions& options);
FlashResult RunFlashBinJob(ProgrammerLink& link, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer, const FlashOptions& options);

struct HexProgram;  // jobs/IntelHexReader.h
// The same two jobs on a file that the caller has read and checked already (the command line
// reads it once for the erase before, the flash and the verify after): no file is asked for.
FlashResult RunFlashHexJob(ProgrammerLink& link, ProgressLog& log, const HexProgram& program,
                           JobObserver* observer, const FlashOptions& options);
FlashResult RunFlashBinJob(ProgrammerLink& link, ProgressLog& log,
                           const std::vector<std::uint8_t>& image, JobObserver* observer, const FlashOptions& options);

// A listing holds at most this many lines before a new address line empties it.
inline constexpr std::size_t LogLineLimit = 260;
// Entries on one listing line; the hex job continues a longer record on a line of its own.
inline constexpr std::size_t BytesPerListingLine = 16;

}  // namespace drelvan
