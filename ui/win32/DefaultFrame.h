#pragma once

#include <windows.h>

namespace drelvan {

// The default push button's frame, kept where a dialog keeps it: on the push button that Enter
// would press. That is the push button that has the focus; with the focus on any other control,
// the window's default button (DM_GETDEFID), or none when the window has none.
//
// The dialog manager moves the frame itself only when Tab moves the focus; this makes it follow
// every move of the focus onto a control of the window (a click, Tab out of a multi-line edit,
// the window handing the focus back), by watching the control's WM_SETFOCUS.
void FrameFollowsFocus(HWND control);

// Puts the frame where Enter would press now.
void MoveDefaultFrame(HWND window);

}  // namespace drelvan
