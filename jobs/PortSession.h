#pragma once

#include <string>

#include "base/InterruptedError.h"
#include "jobs/PortChoice.h"
#include "port/SerialLines.h"

namespace drelvan {

// The order in which a job lets go of its lines: each job has its own.
enum class ReleaseOrder {
  ClockResetData,  // erase: RTS, DTR, break
  DataResetClock,  // flash: break, DTR, RTS
};

// A job's hold on the selected port. It opens the port (and refuses to go on when it cannot be
// opened), and on every way out of the job (its end, an error, a lost line, an interrupt)
// releases the lines in the job's order once they have been moved, and closes the port.
class PortSession {
 public:
  // Throws DrelvanError "COM2 not ready: /dev/ttyS1: Device or resource busy" when the port
  // cannot be opened, with the system's reason; nothing is held then.
  PortSession(SerialLines& lines, const PortChoice& port, ReleaseOrder order);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // From now on the lines are moved, and leaving must release them.
  void Enter() { entered_ = true; }
  // Throws DrelvanError when a line operation has failed, saying which case it is: an adapter
  // that refused a change ("COM3: the adapter refused to start a break, so it cannot drive the
  // chip's data line (...)"), one too slow for a job, or "COM3: connection lost (...)"; the guard
  // then releases and closes on the way out.
  void CheckConnection() const;
  // A line operation has failed since the port was opened.
  bool ConnectionLost() const { return lines_.FirstLineFailure().has_value(); }
  // Throws InterruptedError with describe()'s account of how far the job came when an interrupt
  // has been requested. A job asks only where it may stop: before its entry, and after an
  // instruction or byte together with the wait that belongs to it, so that reset never drops
  // inside an erase or a write cycle. The release never asks, so a second request cannot cut
  // it short.
  template <class Describe>
  void StopIfInterrupted(Describe&& describe) const {
    if (lines_.InterruptRequested()) throw InterruptedError(describe());
  }
  // The ordinary end: release the lines, close the port, and report a release that failed.
  void Finish();

 private:
  void Release();
  // The system's text for a message that already names the port.
  std::string Reason(const std::string& systemText) const;

  SerialLines& lines_;
  PortChoice port_;
  ReleaseOrder order_;
  bool entered_ = false;
  bool open_ = true;
};

}  // namespace drelvan
