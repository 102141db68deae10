#pragma once

#include <optional>
#include <string>

#include "jobs/JobHooks.h"
#include "jobs/PortSession.h"
#include "port/SerialLines.h"

namespace drelvan {

// The opening steps both flash jobs share, once the port is theirs: ask for the file, and
// (after the file has been read and checked whole) enter programming mode.

// Asks for the file, the dialog's name field preset to the job's pattern ("*.hex"), and reads
// and checks all of it with read, which throws on a fault; nothing when the user cancelled.
template <class Read>
auto ChooseAndRead(FileChooser& chooser, const std::string& pattern, Read read)
    -> std::optional<decltype(read(std::string()))> {
  const std::optional<std::string> name = chooser.ChooseFile(pattern);
  if (!name) return std::nullopt;
  return read(*name);
}

// A line each flash job asserts on entry, each followed by 100 ms.
enum class EntryLine { Reset, Clock, DataLow };

// Asserts the two lines in order with 100 ms after each, then sends Programming Enable; throws
// PortSession::CheckConnection's error when a line operation failed. The session releases the
// lines from here on. An interrupt requested before the entry stops the job before a line
// moves, one requested during it once Programming Enable has gone out; either way with
// interruptedText.
void EnterProgramming(SerialLines& lines, PortSession& session, EntryLine first, EntryLine second,
                      const std::string& interruptedText);

}  // namespace drelvan
