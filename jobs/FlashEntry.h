#pragma once

#include <optional>
#include <string>

#include "jobs/JobHooks.h"
#include "jobs/LinkSession.h"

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

// Enters programming mode the job's way (Entry), ending with Programming Enable; throws
// LinkSession::CheckConnection's error when the link failed. The session releases the chip from
// here on. An interrupt requested before the entry stops the job before anything is sent, one
// requested during it once Programming Enable has gone out; either way with interruptedText.
void EnterProgramming(LinkSession& session, Entry entry, const std::string& interruptedText);

}  // namespace drelvan
