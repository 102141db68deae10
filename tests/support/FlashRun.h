#pragma once

#include <string>

#include "jobs/FlashJobs.h"
#include "tests/support/ErrorText.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {

using FlashJob = FlashResult (*)(ProgrammerLink&, ProgressLog&, FileChooser&, JobObserver*);

// One flash job on a fresh simulated bench, given a file of this content: what it returned or
// the error it raised, and how long its waits took on the virtual clock.
struct FlashRun {
  SimRig rig;
  FlashResult result;
  std::string error;
  double waitedMs = 0;

  FlashRun(FlashJob job, const std::string& content, const std::string& name) {
    FixedChooser chooser(WriteTempFile(name, content));
    const double start = rig.lines.ElapsedMs();
    error = ErrorText([&] { result = job(rig.com2, rig.log, chooser, nullptr); });
    waitedMs = rig.lines.ElapsedMs() - start;
  }
};

}  // namespace drelvan::test
