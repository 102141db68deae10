#include "jobs/LinkSession.h"

#include "base/DrelvanError.h"
#include "base/PortNotReady.h"
#include "jobs/IdentifyChip.h"

namespace drelvan {

LinkSession::LinkSession(ProgrammerLink& link, ReleaseOrder order, ChipCheck check)
    : link_(link), order_(order), check_(check) {
  if (!link_.Open()) {
    const std::string reason = link_.NotReadyReason();
    // A port that opened but refused its settings is still held: let it go.
    link_.Close();
    throw PortNotReady(link_.Name(), reason, link_.NotReadyReasonIsWhole());
  }
}

LinkSession::~LinkSession() {
  if (entered_) Release();
  if (open_) link_.Close();
  // The request has been answered, or came during the release when nothing was left to stop:
  // the next job starts without it.
  link_.Interrupt().Clear();
}

void LinkSession::Enter(Entry entry) {
  entered_ = true;
  link_.Enter(entry);
  if (check_ == ChipCheck::Named) CheckChipIsTheOneNamed(link_, entry);
}

void LinkSession::Release() {
  entered_ = false;
  link_.Release(order_);
}

void RequireMiso(const ProgrammerLink& link) {
  if (link.Abilities().readsMiso) return;
  throw DrelvanError(link.Name() + ": reading the chip back needs its MISO, which this port does not have wired " +
                     "(on a serial port: to CTS)");
}

void LinkSession::Finish() {
  if (entered_) Release();
  link_.Close();
  open_ = false;
  CheckConnection();
}

}  // namespace drelvan
