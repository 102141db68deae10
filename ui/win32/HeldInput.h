#pragma once

#include <windows.h>

#include <vector>

namespace drelvan {

// User input to one window and its controls, kept back while a job runs and handed on in the
// order it came once the job is over. Pointer moves and the wheel pass: they change nothing; so
// do the keys of the window's frame (Alt+F4).
// Input to other top-level windows (the file dialog, a message box) is never held.
class HeldInput {
 public:
  void SetWindow(HWND window) { window_ = window; }
  // Releasing posts what was kept back, in order, ahead of any input still to come.
  void Hold(bool hold);
  void Discard() { kept_.clear(); }
  bool Holding() const { return holding_; }
  std::size_t KeptCount() const { return kept_.size(); }

  // The message loop asks this first: true when msg was kept back and must not be dispatched.
  bool Keep(const MSG& msg);
  // Before that, a key meant for the window goes to the control that has the focus now, as the
  // system gives a typed key to the focus of the moment it is taken from the queue. A held key
  // was addressed when it was typed; a held click handed on before it may have moved the focus.
  void FollowFocus(MSG& msg) const;

 private:
  HWND window_ = nullptr;
  bool holding_ = false;
  std::vector<MSG> kept_;
};

// Keys and clicks, not pointer moves, the wheel or the frame's keys.
bool IsHeldKind(UINT message);

}  // namespace drelvan
