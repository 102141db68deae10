#include "jobs/PortSession.h"

#include <cmath>

#include "base/DrelvanError.h"

namespace drelvan {

namespace {

// What each line drives on the chip, and how a change of it is said.
struct LineWords {
  const char* change;  // "start a break"
  const char* drives;  // "data line"
};

LineWords WordsFor(LineChange change) {
  switch (change) {
    case LineChange::SetDtr: return {"set DTR", "reset line"};
    case LineChange::ClearDtr: return {"clear DTR", "reset line"};
    case LineChange::SetRts: return {"set RTS", "clock line"};
    case LineChange::ClearRts: return {"clear RTS", "clock line"};
    case LineChange::StartBreak: return {"start a break", "data line"};
    case LineChange::StopBreak: return {"end a break", "data line"};
  }
  return {"change a line", "lines"};
}

}  // namespace

PortSession::PortSession(SerialLines& lines, const PortChoice& port, ReleaseOrder order)
    : lines_(lines), port_(port), order_(order) {
  if (!lines_.OpenPort(ModeString(port_.number))) {
    const std::string reason = Reason(lines_.OpenError().reason);
    // A port that opened but refused its settings is still held: let it go.
    lines_.ClosePort();
    throw DrelvanError(port_.MessageName() + " not ready" + (reason.empty() ? "" : ": " + reason));
  }
}

PortSession::~PortSession() {
  if (entered_) Release();
  if (open_) lines_.ClosePort();
  // The request has been answered, or came during the release when nothing was left to stop:
  // the next job starts without it.
  lines_.ClearInterrupt();
}

std::string PortSession::Reason(const std::string& systemText) const {
  // The system names the device it was asked for; when the user named the port by that same
  // path, once is enough. A port shown by another name ("sim") stands for its COM name, which
  // would only confuse.
  for (const std::string& name : {port_.MessageName(), port_.shownPath.empty() ? std::string() : ComName(port_.number)}) {
    const std::string prefix = name + ": ";
    if (!name.empty() && systemText.rfind(prefix, 0) == 0) return systemText.substr(prefix.size());
  }
  return systemText;
}

void PortSession::CheckConnection() const {
  const auto& failure = lines_.FirstLineFailure();
  if (!failure) return;
  const LineWords words = WordsFor(failure->change);
  const std::string name = port_.MessageName();
  const std::string reason = Reason(failure->reason);
  const std::string because = reason.empty() ? "" : " (" + reason + ")";
  if (failure->ctsRead && failure->cause == LineFailure::Cause::Refused) {
    throw DrelvanError(name + ": the adapter refused to read CTS, so it cannot read the chip's MISO" + because);
  }
  switch (failure->cause) {
    case LineFailure::Cause::Refused:
      throw DrelvanError(name + ": the adapter refused to " + words.change + ", so it cannot drive the chip's " +
                         words.drives + because);
    case LineFailure::Cause::TooSlow:
      throw DrelvanError(name + ": the adapter took " + std::to_string(std::lround(failure->ms)) + " ms to " +
                         words.change + ", far longer than any wait of a job: it fakes its breaks and cannot " +
                         "drive the chip's " + words.drives);
    case LineFailure::Cause::Lost:
      break;
  }
  throw DrelvanError(name + ": connection lost" + because);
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
