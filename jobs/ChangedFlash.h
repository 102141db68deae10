#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/ChipDescription.h"
#include "jobs/AddressedBytes.h"
#include "jobs/JobHooks.h"
#include "log/ProgressLog.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// A re-flash that writes only what changed: in one entry of programming mode it reads every byte
// the file names, writes those that differ (each polled, as the link polls; the first also read
// back before any other goes out), and reads the written bytes back at the end. The first read
// has compared the rest. It spares the chip's write cycles: the AT89S8252's flash is good for
// 1,000 of them.
//
// It reads only the file's own addresses, not the whole code memory: a flash without the erase
// leaves every other byte as it was, so none of them needs a look, and a small program on a
// large chip costs only its own reads.

struct ChangedFlashResult {
  std::size_t compared = 0;  // the file's bytes read from the chip and compared
  std::size_t written = 0;   // those that differed: written, and then verified
  // The one value the first read gave every byte, when two or more were read: a chip locked
  // against reading, or a MISO that reaches nothing, reads so too, and then nothing differs.
  std::optional<std::uint8_t> oneValue;
  StreamedWrites streamed;   // on a link that streamed its polled writes: what it did
};

// The job's three steps, each in the same entry, as a front end hears of them to show their
// progress.
enum class ChangedStep { Read, Write, Verify };
class ChangedFlashReport {
 public:
  virtual ~ChangedFlashReport() = default;
  // A step begins over this many bytes; what it gives hears of each (nothing: no one).
  virtual JobObserver* Begins(ChangedStep step, std::size_t bytes) = 0;
};

// Why a chip cannot be re-flashed this way, or nothing: a chip whose byte write does not erase its
// byte (the AT89S51/52) must be erased whole before its code is written again. Said before the
// port is opened.
std::optional<std::string> ChangedFlashRefusal(const ChipDescription& chip);

// Throws DrelvanError for a chip refused (ChangedFlashRefusal) or a link without the chip's MISO,
// before the link is opened; then as the flash jobs do. A first byte that did not take stops the
// job before any other write: "the chip did not take the byte at 0123; lock bits may be
// programmed; erase first (...)". Bytes that do not verify end it with VerifyFailed
// (jobs/WriteWorkflow.h). The listing is the bytes written, each after it went out, 16 to a line
// behind the address of the line's first; a gap starts a new line. Interrupted: after a batch
// of the first read, after a written byte and its wait, or in the verify, saying how far it came.
ChangedFlashResult RunChangedFlashJob(ProgrammerLink& link, ProgressLog& log, const AddressedBytes& file,
                                      ChangedFlashReport* report = nullptr);

// The summary: "wrote 164 of 8192 bytes; the other 8028 were already right".
std::string ChangedSummaryText(const ChangedFlashResult& result);

}  // namespace drelvan
