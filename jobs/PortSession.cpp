#include "jobs/PortSession.h"

#include "base/DrelvanError.h"

namespace drelvan {

PortSession::PortSession(SerialLines& lines, const PortChoice& port, ReleaseOrder order)
    : lines_(lines), port_(port), order_(order) {
  if (!lines_.OpenPort(ModeString(port_.number))) {
    // A port that opened but refused its settings is still held: let it go.
    lines_.ClosePort();
    throw DrelvanError(port_.MessageName() + " nicht bereit");
  }
}

PortSession::~PortSession() {
  if (entered_) Release();
  if (open_) lines_.ClosePort();
  // The request has been answered, or came during the release when nothing was left to stop:
  // the next job starts without it.
  lines_.ClearInterrupt();
}

void PortSession::CheckConnection() const {
  if (ConnectionLost()) throw DrelvanError(port_.MessageName() + ": connection lost");
}

void PortSession::Release() {
  entered_ = false;
  if (order_ == ReleaseOrder::ClockResetData) {
    lines_.SetRts(false);
    lines_.SetDtr(false);
    lines_.SetBreak(false);
  } else {
    lines_.SetBreak(false);
    lines_.SetDtr(false);
    lines_.SetRts(false);
  }
}

void PortSession::Finish() {
  if (entered_) Release();
  lines_.ClosePort();
  open_ = false;
  CheckConnection();
}

}  // namespace drelvan
