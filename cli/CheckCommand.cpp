#include "cli/CheckCommand.h"

#include <cstdio>
#include <string>

#include "base/DrelvanError.h"
#include "jobs/CheckJob.h"

namespace drelvan::cli {

void RunCheckCommand(const CliOptions& options, ProgrammerLink& link) {
  CheckSettings settings;
  settings.input.wire = link.Abilities().misoWire;
  // What the programmer's input reads with MISO open: a serial port's RS-232 receiver reads an
  // open CTS as not asserted, the FT232R's CTS and the bridge's D12 have pull-ups.
  const std::string names = options.backend && options.backend->names ? options.backend->names : "";
  const bool drivesItself = options.backend && options.backend->drivesChipItself;
  settings.input.openReadsHigh = drivesItself || names.find("ftdi") != std::string::npos;
  // A board that polls its writes itself says only that a write ended.
  settings.watchesPolls = !drivesItself;
  settings.yes = options.chip.yes;
  if (drivesItself) {
    settings.inversionFix = "wire the chip's MISO straight to D12: both are 5 V logic";
  } else if (names.find("ftdi") != std::string::npos) {
    settings.inversionFix = "--invert CTS reads an inverting stage the right way round (docs/wiring.md)";
  } else {
    settings.inversionFix = "take the inverting stage out: CTS reads the chip's level through 1 kOhm as it is";
  }
  const CheckResult result = RunCheckJob(link, settings, [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  if (!result.proven) throw DrelvanError("check: " + result.verdict);
}

}  // namespace drelvan::cli
