// The flash jobs as they have always run: every byte sent, each with its fixed waits.
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"

namespace drelvan {

FlashResult RunFlashHexJob(SerialLines& lines, const PortChoice& port, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer) {
  return RunFlashHexJob(lines, port, log, chooser, observer, FlashOptions{});
}

FlashResult RunFlashBinJob(SerialLines& lines, const PortChoice& port, ProgressLog& log,
                           FileChooser& chooser, JobObserver* observer) {
  return RunFlashBinJob(lines, port, log, chooser, observer, FlashOptions{});
}

}  // namespace drelvan
