#pragma once

#include <string>

#include "port/Platform.h"

namespace drelvan {

// The first line operation that failed since a port was opened, and why: what a job needs to
// tell the user whether the adapter lacks a line, is gone, or is too slow to drive the chip.
struct LineFailure {
  enum class Cause {
    Refused,  // the system said the device does not do this change
    Lost,     // any other refusal: the device is gone, as far as a job can tell
    TooSlow,  // the change was made, but took far longer than any wait of a job
  };
  Cause cause = Cause::Lost;
  LineChange change = LineChange::SetDtr;
  std::string reason;  // the system's text (Refused, Lost)
  double ms = 0;       // how long the change took (TooSlow)
  bool ctsRead = false;  // not a change but a read of CTS (the chip's MISO) failed
};

}  // namespace drelvan
