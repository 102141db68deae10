#pragma once

#include "jobs/PortChoice.h"
#include "port/SerialLines.h"

namespace drelvan {

// The order in which a job lets go of its lines: each job has its own.
enum class ReleaseOrder {
  ClockResetData,  // erase: RTS, DTR, break
  DataResetClock,  // flash: break, DTR, RTS
};

// A job's hold on the selected port. It opens the port (and refuses to go on when it cannot be
// opened), and on every way out of the job releases the lines in the job's order once they have
// been moved, and closes the port.
class PortSession {
 public:
  // Throws DrelvanError "COM2 nicht bereit" when the port cannot be opened; nothing is held then.
  PortSession(SerialLines& lines, const PortChoice& port, ReleaseOrder order);
  ~PortSession();
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // From now on the lines are moved, and leaving must release them.
  void Enter() { entered_ = true; }
  // Throws DrelvanError "COM2: connection lost" when a line operation has failed; the guard then
  // releases and closes on the way out.
  void CheckConnection() const;
  // A line operation has failed since the port was opened.
  bool ConnectionLost() const { return lines_.FailedLineOperations() != 0; }
  // The ordinary end: release the lines, close the port, and report a release that failed.
  void Finish();

 private:
  void Release();

  SerialLines& lines_;
  PortChoice port_;
  ReleaseOrder order_;
  bool entered_ = false;
  bool open_ = true;
};

}  // namespace drelvan
