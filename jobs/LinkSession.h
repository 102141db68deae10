#pragma once

#include <string>

#include "base/InterruptedError.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// Whether a session's entry checks that the chip is the one the link was made for
// (CheckChipIsTheOneNamed): every job's does; the identify job's, which finds out, does not.
enum class ChipCheck { Named, None };

// A job's hold on its link. It opens the link (and refuses to go on when it cannot be opened),
// and on every way out of the job (its end, an error, a lost connection, an interrupt) releases
// the chip in the job's order once the job has entered programming mode, and closes the link.
class LinkSession {
 public:
  // Throws PortNotReady ("COM2 not ready: /dev/ttyS1: Device or resource busy") when the link
  // cannot be opened, with the system's reason; nothing is held then.
  LinkSession(ProgrammerLink& link, ReleaseOrder order, ChipCheck check = ChipCheck::Named);
  ~LinkSession();
  LinkSession(const LinkSession&) = delete;
  LinkSession& operator=(const LinkSession&) = delete;

  // Takes the chip into programming mode the job's way; from now on leaving releases it. On a
  // chip with a signature, with MISO read, the signature is read and a chip other than the one
  // the link was made for refused (DrelvanError) before the job sends anything else.
  void Enter(Entry entry);
  // Throws the link's DrelvanError when it has failed, saying what failed ("COM3: the adapter
  // refused to start a break, so it cannot drive the chip's data line (...)", "COM3: connection
  // lost (...)"); the guard then releases and closes on the way out.
  void CheckConnection() const { link_.CheckConnection(); }
  // The link has failed since it was opened.
  bool ConnectionLost() const { return link_.Failed(); }
  // Throws InterruptedError with describe()'s account of how far the job came when an interrupt
  // has been requested. A job asks only where it may stop: before its entry, and after an
  // instruction or byte together with the wait that belongs to it, so that reset never drops
  // inside an erase or a write cycle. The release never asks, so a second request cannot cut
  // it short.
  template <class Describe>
  void StopIfInterrupted(Describe&& describe) const {
    if (link_.Interrupt().Requested()) throw InterruptedError(describe());
  }
  // The ordinary end: release the chip, close the link, and report a release that failed.
  void Finish();

 private:
  void Release();

  ProgrammerLink& link_;
  ReleaseOrder order_;
  ChipCheck check_;
  bool entered_ = false;
  bool open_ = true;
};

// Throws DrelvanError when the link cannot read the chip back (no MISO: on a serial port, CTS not
// wired to it), for a job that reads, verifies or polls; before it moves anything.
void RequireMiso(const ProgrammerLink& link);

}  // namespace drelvan
