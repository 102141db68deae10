#include "ui/win32/Dpi.h"

namespace drelvan {

UINT WindowDpi(HWND window) {
  // Looked up at run time: older systems lack it, and a static import would stop the program
  // from starting there.
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    const UINT dpi = getDpiForWindow(window);
    if (dpi != 0) return dpi;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : DesignDpi;
}

int Scaled(int designPixels, UINT dpi) {
  return ::MulDiv(designPixels, static_cast<int>(dpi), static_cast<int>(DesignDpi));
}

RECT Scaled(const RECT& design, UINT dpi) {
  return {Scaled(design.left, dpi), Scaled(design.top, dpi), Scaled(design.right, dpi), Scaled(design.bottom, dpi)};
}

}  // namespace drelvan
