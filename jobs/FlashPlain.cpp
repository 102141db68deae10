// The flash jobs as they have always run: every byte sent, each with its fixed waits.
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"

namespace drelvan {

FlashResult RunFlashHexJob(ProgrammerLink& link, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer) {
  return RunFlashHexJob(link, log, chooser, observer, FlashOptions{});
}

FlashResult RunFlashBinJob(ProgrammerLink& link, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer) {
  return RunFlashBinJob(link, log, chooser, observer, FlashOptions{});
}

}  // namespace drelvan
