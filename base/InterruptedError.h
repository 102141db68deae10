#pragma once

#include "base/DrelvanError.h"

namespace drelvan {

// A job that stopped because it was asked to (Ctrl-C, SIGTERM, a closed console, a window that
// is ending), at a point where no write cycle was running; by the time it leaves the job the
// lines are released and the port is closed. Its text says how far the job came ("interrupted
// after 123 of 652 bytes; the last written was at 0F3A"). A front end tells it from a failure
// by its type. A job hands back what it made only by returning, so an interrupted job leaves
// nothing half made for its caller to keep.
class InterruptedError : public DrelvanError {
 public:
  using DrelvanError::DrelvanError;
};

}  // namespace drelvan
