#include "ui/win32/DefaultFrame.h"

#include <commctrl.h>

namespace drelvan {

namespace {

bool IsPushButton(HWND hwnd) {
  return (::SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// The control that Enter would press, as the dialog manager picks it.
HWND EntersButton(HWND window) {
  const HWND focus = ::GetFocus();
  if (focus != nullptr && ::IsChild(window, focus) && IsPushButton(focus)) return focus;
  const LRESULT defId = ::SendMessageW(window, DM_GETDEFID, 0, 0);
  if (HIWORD(defId) != DC_HASDEFID) return nullptr;
  const HWND button = ::GetDlgItem(window, LOWORD(defId));
  return button != nullptr && IsPushButton(button) ? button : nullptr;
}

LRESULT CALLBACK MoveTheFrameOnFocus(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
  if (message == WM_SETFOCUS) MoveDefaultFrame(::GetParent(hwnd));
  return result;
}

}  // namespace

void FrameFollowsFocus(HWND control) { ::SetWindowSubclass(control, &MoveTheFrameOnFocus, 2, 0); }

void MoveDefaultFrame(HWND window) {
  const HWND framed = EntersButton(window);
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!IsPushButton(child)) continue;
    const bool isFramed = (::SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
    if (isFramed != (child == framed)) {
      ::SendMessageW(child, BM_SETSTYLE, child == framed ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
  }
}

}  // namespace drelvan
