#include "cli/CheckCommand.h"

#include <cstdio>
#include <string>

#include "backends/BackendOption.h"
#include "base/DrelvanError.h"
#include "jobs/CheckJob.h"

namespace drelvan::cli {

void RunCheckCommand(const CliOptions& options, ProgrammerLink& link) {
  CheckSettings settings;
  settings.input.wire = link.Abilities().misoWire;
  settings.input.openReadsHigh = link.Abilities().misoOpenReadsHigh;
  const bool drivesItself = options.backend && options.backend->drivesChipItself;
  // A back end that takes --invert reads an inverting stage the right way round.
  bool invertible = false;
  if (options.backend) {
    for (const BackendOption* option : options.backend->options) invertible = invertible || option->name == "--invert";
  }
  // A board that polls its writes itself says only that a write ended.
  settings.watchesPolls = !drivesItself;
  settings.yes = options.chip.yes;
  if (drivesItself) {
    settings.inversionFix = "wire the chip's MISO straight to D12: both are 5 V logic";
  } else if (invertible) {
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
