#pragma once

#include <windows.h>

namespace drelvan {

// The window's layout is drawn at 96 dots per inch and scaled to the monitor's.
inline constexpr UINT DesignDpi = 96;

// The dpi of the monitor the window is on (GetDpiForWindow where the system has it, else the
// screen's LOGPIXELSX).
UINT WindowDpi(HWND window);
// A length of the 96-dpi layout at dpi.
int Scaled(int designPixels, UINT dpi);
RECT Scaled(const RECT& design, UINT dpi);

}  // namespace drelvan
