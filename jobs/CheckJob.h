#pragma once

#include <functional>
#include <string>

#include "jobs/CheckText.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

struct CheckSettings {
  // The programmer's input MISO is on, and what it reads with MISO open.
  MisoInput input;
  // The link sends a write as the chip's instruction and reads during its cycle, so DATA
  // polling can be watched; a bridge board polls each write itself and says only that it ended.
  bool watchesPolls = true;
  // The AT89S53: the probe may rewrite a code byte (one of its 1,000 cycles).
  bool yes = false;
  // What puts an inverted MISO right on this programmer, as check says it.
  std::string inversionFix;
};

struct CheckResult {
  bool proven = false;    // power, crystal, reset, SCK, MOSI and MISO shown to work together
  bool inverted = false;  // every answer came complemented
  std::string verdict;    // the last line: what was found
};

// The wiring check (docs/wiring.md, "Troubleshooting"): enters programming mode, reads, and
// where the chip has no answer to read writes one byte with the value it holds, watching DATA
// polling, and puts back the byte's true value where the first read was not it. It says each
// line as it goes; it writes only once the same byte has read the same each time. Throws
// DrelvanError as the other jobs do when the link fails.
CheckResult RunCheckJob(ProgrammerLink& link, const CheckSettings& settings,
                        const std::function<void(const std::string&)>& say);

}  // namespace drelvan
