/*
 * Drives a window from a test, on the window's own thread. Clicks and keys are only posted to the
 * queue, so nothing reacts until PumpPending or PumpUntil takes them off and hands them to
 * DeliverMessage. DrainQueue discards messages instead, and ViewRows reads back the control's
 * text.
 */
#include "tests/win32/Pump.h"

#include <algorithm>

#include "base/Utf16.h"
#include "tests/win32/WindowRig.h"
#include "ui/win32/MessageLoop.h"
#include "ui/win32/WindowText.h"

namespace drelvan::test {

void PumpPending(TForm1& form) {
  MSG msg{};
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    DeliverMessage(form, msg);
  }
}

bool PumpUntil(TForm1& form, const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG end = ::GetTickCount64() + timeoutMs;
  for (;;) {
    PumpPending(form);
    if (done()) return true;
    const ULONGLONG now = ::GetTickCount64();
    // done() was tried after pumping, so even a timeout of 0 gives it one chance. The wait is at
    // most 10 ms, so a condition another thread sets without a message is still noticed.
    if (now >= end) return false;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<ULONGLONG>(end - now, 10)), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
  }
}

void DrainQueue() {
  MSG msg{};
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

void PostClick(HWND control) {
  RECT client{};
  ::GetClientRect(control, &client);
  const LPARAM at = MAKELPARAM(client.right / 4, client.bottom / 2);
  ::PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(control, WM_LBUTTONUP, 0, at);
}

void PostKey(HWND control, WPARAM key) {
  const UINT scan = ::MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
  ::PostMessageW(control, WM_KEYDOWN, key, 1 | (static_cast<LPARAM>(scan) << 16));
  ::PostMessageW(control, WM_KEYUP, key, 1 | (static_cast<LPARAM>(scan) << 16) | (3LL << 30));
}

std::vector<std::string> ViewRows(HWND edit) {
  const std::wstring text = WindowText(edit);
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(L"\r\n", start);
    // Only CR LF splits here: "a\r\n" gives "a" and an empty row, and an empty text gives one
    // empty row.
    rows.push_back(WideToUtf8(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start)));
    if (end == std::wstring::npos) return rows;
    start = end + 2;
  }
}

}  // namespace drelvan::test
