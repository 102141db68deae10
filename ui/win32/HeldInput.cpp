#include "ui/win32/HeldInput.h"

namespace drelvan {

bool IsHeldKind(UINT message) {
  // Keys with Alt work the window's frame (Alt+F4 closes it, Alt+Space opens its menu), not its
  // controls: they pass, as clicks on the frame do, so that a close asked for is taken at once.
  if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR || message == WM_SYSDEADCHAR) {
    return false;
  }
  if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return true;
  if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
    return message != WM_MOUSEMOVE && message != WM_MOUSEWHEEL && message != WM_MOUSEHWHEEL;
  }
  return false;
}

void HeldInput::Hold(bool hold) {
  holding_ = hold;
  if (hold) return;
  // Posted messages come out of the queue before input that is still to arrive, so the order
  // the user gave is kept.
  for (const MSG& msg : kept_) ::PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  kept_.clear();
}

void HeldInput::FollowFocus(MSG& msg) const {
  if (window_ == nullptr || msg.hwnd == nullptr || msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return;
  const auto ours = [&](HWND hwnd) { return hwnd == window_ || ::IsChild(window_, hwnd); };
  const HWND focus = ::GetFocus();
  if (focus != nullptr && focus != msg.hwnd && ours(msg.hwnd) && ours(focus)) msg.hwnd = focus;
}

bool HeldInput::Keep(const MSG& msg) {
  if (!holding_ || window_ == nullptr || msg.hwnd == nullptr || !IsHeldKind(msg.message)) return false;
  if (msg.hwnd != window_ && !::IsChild(window_, msg.hwnd)) return false;
  kept_.push_back(msg);
  return true;
}

}  // namespace drelvan
