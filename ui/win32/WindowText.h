#pragma once

#include <windows.h>

#include <string>

namespace drelvan {

// A window's whole text (a caption, a control's text, the log's listing) as the system holds it.
std::wstring WindowText(HWND hwnd);

}  // namespace drelvan
