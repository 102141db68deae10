#pragma once

#include <windows.h>

#include <functional>

#include "ui/win32/TForm1.h"

namespace drelvan::test {

// Runs the window's messages, through the program's own delivery (held input, dialog keys),
// until done() holds; false when it still does not after timeoutMs, a guard against a hang.
bool PumpUntil(TForm1& form, const std::function<bool()>& done, DWORD timeoutMs = 30000);
// Handles what is queued now.
void PumpPending(TForm1& form);
// Drops every message left in the thread's queue, the WM_QUIT of a destroyed window too, so the
// next test's dialogs do not end on it.
void DrainQueue();

// A click on a control, as the mouse gives it, through the message queue.
void PostClick(HWND control);
// A key press (down and up) to a control, through the message queue.
void PostKey(HWND control, WPARAM key);

}  // namespace drelvan::test
