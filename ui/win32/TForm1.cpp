#include "ui/win32/TForm1.h"

#include <commctrl.h>

#include <exception>

#include "base/DrelvanError.h"
#include "base/Utf16.h"
#include "ui/win32/DefaultFrame.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/Layout.h"
#include "ui/win32/MessageLoop.h"
#include "ui/win32/Resources.h"

namespace drelvan {

namespace {

constexpr const wchar_t* WindowClass = L"TForm1";

void RegisterWindowClass(WNDPROC procedure) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExW(instance, WindowClass, &existing)) return;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  windowClass.lpszClassName = WindowClass;
  // A program without the icon resource (the tests) gets the system's default icon.
  windowClass.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(DRELVAN_ICON), IMAGE_ICON,
                                                      ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0));
  windowClass.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(DRELVAN_ICON), IMAGE_ICON,
                                                        ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  if (!::RegisterClassExW(&windowClass)) {
    throw DrelvanError("cannot register the window class: system error " + std::to_string(::GetLastError()));
  }
}

// The controls' font: the system's default GUI font at the window's dpi. The stock font is made
// for the system's dpi, which can differ from the monitor's.
HFONT MakeGuiFont(UINT dpi) {
  LOGFONTW font{};
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  const HDC screen = ::GetDC(nullptr);
  const int systemDpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  font.lfHeight = ::MulDiv(font.lfHeight, static_cast<int>(dpi), systemDpi > 0 ? systemDpi : 96);
  return ::CreateFontIndirectW(&font);
}

// The log's fixed-pitch font, 11 px character height at 96 dpi.
HFONT MakeLogFont(UINT dpi) {
  return ::CreateFontW(-Scaled(LogFontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                       LogFontFace);
}

struct ControlKind {
  const wchar_t* windowClass;
  DWORD style;
  DWORD exStyle;
};

// Every control starts a group of its own except RadioButton2, which joins RadioButton1's, so
// that the arrow keys move between the two radio buttons and nowhere else. Only the checked
// radio button is a tab stop: checking one moves the stop (the button does that itself).
ControlKind KindOf(ControlId id) {
  constexpr DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  switch (id) {
    case Memo1Id:
      // Word wrap: no horizontal scrolling; no scroll bars.
      return {L"EDIT", child | WS_TABSTOP | WS_GROUP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_LEFT,
              WS_EX_CLIENTEDGE};
    case RadioButton1Id:
      return {L"BUTTON", child | WS_GROUP | BS_AUTORADIOBUTTON, 0};
    case RadioButton2Id:
      return {L"BUTTON", child | WS_TABSTOP | BS_AUTORADIOBUTTON, 0};
    default:
      return {L"BUTTON", child | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0};
  }
}

// The dialog manager selects all of an edit's text when Tab brings the focus there, so that the
// next key would replace it; in the log that would be the whole listing. Without the flag that
// invites this, the caret stays where it was.
LRESULT CALLBACK KeepTheLogsCaretOnTab(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  const LRESULT result = ::DefSubclassProc(hwnd, message, wParam, lParam);
  return message == WM_GETDLGCODE ? result & ~static_cast<LRESULT>(DLGC_HASSETSEL) : result;
}

}  // namespace

TForm1::TForm1(const FormPorts& ports) {
  RegisterWindowClass(&TForm1::WindowProc);
  // Created at the design's outer size, and scaled below once the window knows its monitor.
  ::CreateWindowExW(0, WindowClass, Utf8ToWide(WindowCaption).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    WindowPlace.left, WindowPlace.top, WindowPlace.width, WindowPlace.height, nullptr, nullptr,
                    ::GetModuleHandleW(nullptr), this);
  if (hwnd_ == nullptr) {
    throw DrelvanError("cannot create the window: system error " + std::to_string(::GetLastError()));
  }
  postedWork_.SetWindow(hwnd_);
  heldInput_.SetWindow(hwnd_);
  BuildControls();
  const UINT dpi = WindowDpi(hwnd_);
  if (dpi != DesignDpi) {
    ::SetWindowPos(hwnd_, nullptr, 0, 0, Scaled(WindowPlace.width, dpi), Scaled(WindowPlace.height, dpi),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  LayOut(dpi);

  memoLines_ = std::make_unique<EditLines>(Memo1);
  logic_ = std::make_unique<FormLogic>(ports, *this);
  logic_->FillInitialLog();
  logic_->FormCreate();
}

TForm1::~TForm1() {
  logic_.reset();  // waits for a job still running, which may still post to the window
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
  if (guiFont_ != nullptr) ::DeleteObject(guiFont_);
  if (logFont_ != nullptr) ::DeleteObject(logFont_);
}

void TForm1::BuildControls() {
  // Creation order is the tab order.
  for (const auto& control : Controls) {
    const ControlKind kind = KindOf(control.id);
    const HWND hwnd = ::CreateWindowExW(kind.exStyle, kind.windowClass, control.caption, kind.style, 0, 0, 0, 0,
                                        hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
                                        ::GetModuleHandleW(nullptr), nullptr);
    if (hwnd == nullptr) {
      throw DrelvanError("cannot create the window's controls: system error " + std::to_string(::GetLastError()));
    }
  }
  FlashHex = Control(FlashHexId);
  Memo1 = Control(Memo1Id);
  RadioButton1 = Control(RadioButton1Id);
  RadioButton2 = Control(RadioButton2Id);
  Erase = Control(EraseId);
  FlashBin = Control(FlashBinId);
  ::SetWindowSubclass(Memo1, &KeepTheLogsCaretOnTab, 1, 0);
  for (const auto& control : Controls) FrameFollowsFocus(Control(control.id));
  // Before the logic exists: checking it here runs no handler.
  ::SendMessageW(RadioButton2, BM_SETCHECK, BST_CHECKED, 0);
}

HWND TForm1::Control(int id) const { return ::GetDlgItem(hwnd_, id); }

void TForm1::LayOut(UINT dpi) {
  const HFONT oldGui = guiFont_;
  const HFONT oldLog = logFont_;
  guiFont_ = MakeGuiFont(dpi);
  logFont_ = MakeLogFont(dpi);
  for (const auto& control : Controls) {
    const HWND hwnd = Control(control.id);
    ::SetWindowPos(hwnd, nullptr, Scaled(control.place.left, dpi), Scaled(control.place.top, dpi),
                   Scaled(control.place.width, dpi), Scaled(control.place.height, dpi),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(control.id == Memo1Id ? logFont_ : guiFont_), TRUE);
  }
  if (oldGui != nullptr) ::DeleteObject(oldGui);
  if (oldLog != nullptr) ::DeleteObject(oldLog);

  // RadioButton1 reaches into RadioButton2, which lies below it (tab order is z-order here).
  // Cut the shared part out of RadioButton1's region so that COM2's circle shows there and a
  // click on it is COM2's.
  const Place com1 = LayoutOf(RadioButton1Id).place;
  const Place com2 = LayoutOf(RadioButton2Id).place;
  const int ownWidth = Scaled(com2.left, dpi) - Scaled(com1.left, dpi);
  ::SetWindowRgn(RadioButton1, ::CreateRectRgn(0, 0, ownWidth, Scaled(com1.height, dpi)), TRUE);
}

void TForm1::Show(int showCommand) {
  ::ShowWindow(hwnd_, showCommand);
  ::UpdateWindow(hwnd_);
}

bool TForm1::PreTranslateMessage(MSG& msg) {
  if (hwnd_ == nullptr) return false;
  heldInput_.FollowFocus(msg);
  if (heldInput_.Keep(msg)) return true;
  return ::IsDialogMessageW(hwnd_, &msg) != 0;
}

void TForm1::Clicked(int id) {
  switch (id) {
    case FlashHexId: logic_->FlashHexClick(); break;
    case FlashBinId: logic_->FlashBinClick(); break;
    case EraseId: logic_->EraseClick(); break;
    case RadioButton1Id:
    case RadioButton2Id:
      // Clicking the checked button again also reports a click; the logic runs a handler only
      // when the mark changes.
      if (!settingMark_ && ::SendMessageW(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED) {
        logic_->RadioButtonChecked(id == RadioButton1Id ? 1 : 2);
      }
      break;
    default: break;
  }
}

LRESULT CALLBACK TForm1::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (form == nullptr) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  // An error that ends a handler goes to the error report, and the program carries on; it must
  // not unwind through the system's frames.
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (const std::exception& error) {
    form->ReportError(error.what());
  } catch (...) {
    form->ReportError("an unknown error ended the handler");
  }
  return 0;
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0 && logic_ != nullptr) Clicked(LOWORD(wParam));
      return 0;
    case DM_GETDEFID: {
      // No default button; Enter clicks the push button that has the focus, as Space does, and
      // the default frame stands there (DefaultFrame.h).
      const HWND focus = ::GetFocus();
      if (focus == FlashHex || focus == FlashBin || focus == Erase) {
        return MAKELRESULT(::GetDlgCtrlID(focus), DC_HASDEFID);
      }
      return 0;
    }
    case WM_NEXTDLGCTL: {
      // Tab in the log: it asks its parent to move on, as in a dialog.
      const HWND next = lParam ? reinterpret_cast<HWND>(wParam) : ::GetNextDlgTabItem(hwnd_, ::GetFocus(), wParam != 0);
      if (next != nullptr) ::SetFocus(next);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(hwnd_, focus)) lastFocus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      // Back to the control that had the focus, at first the first in the tab order.
      if (const HWND to = lastFocus_ != nullptr && ::IsWindow(lastFocus_) ? lastFocus_ : FlashHex) ::SetFocus(to);
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      LayOut(HIWORD(wParam));
      return 0;
    }
    case WM_TIMER:
      if (wParam != PostedWork::PollTimer) break;
      postedWork_.RunPending();
      return 0;
    case PostedWork::Message:
      postedWork_.RunPending();
      return 0;
    case WM_CLOSE:
      // While a job runs the logic keeps the window and closes it once the job has ended.
      if (logic_ == nullptr || logic_->CloseRequested()) ::DestroyWindow(hwnd_);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing to save
    case WM_ENDSESSION:
      if (wParam) EndSession();
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY: {
      postedWork_.SetWindow(nullptr);
      heldInput_.SetWindow(nullptr);
      const HWND hwnd = hwnd_;
      hwnd_ = nullptr;
      FlashHex = Memo1 = RadioButton1 = RadioButton2 = Erase = FlashBin = nullptr;
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

void TForm1::EndSession() {
  if (logic_ == nullptr || logic_->EndRequested()) {
    ::DestroyWindow(hwnd_);
    return;
  }
  // A job still waiting for its file: cancel the dialog, whose own loop is the one running
  // here; the job then ends before it moves a line, and the window closes after it.
  if (CancelOwnedDialogs()) return;
  // The system may end the process as soon as this returns: the job stops at its next safe
  // point (its byte done, the lines released), and the logic closes the window once it has.
  const HWND self = hwnd_;
  MSG msg{};
  while (::IsWindow(self) && ::GetMessageW(&msg, nullptr, 0, 0) > 0) DeliverMessage(*this, msg);
}

bool TForm1::CancelOwnedDialogs() {
  struct Search {
    HWND owner;
    bool found;
  } search{hwnd_, false};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto& asked = *reinterpret_cast<Search*>(data);
        wchar_t name[16] = {};
        ::GetClassNameW(hwnd, name, 16);
        if (::GetWindow(hwnd, GW_OWNER) == asked.owner && std::wstring(name) == L"#32770") {
          ::PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          asked.found = true;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

void TForm1::ShowMark(int portNumber) {
  settingMark_ = true;
  const HWND checked = portNumber == 1 ? RadioButton1 : RadioButton2;
  const HWND other = portNumber == 1 ? RadioButton2 : RadioButton1;
  ::SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
  ::SendMessageW(checked, BM_SETCHECK, BST_CHECKED, 0);
  settingMark_ = false;
}

void TForm1::ReportError(const std::string& message) {
  if (errorReport_) {
    errorReport_(message);
    return;
  }
  ::MessageBoxW(hwnd_, Utf8ToWide(message).c_str(), Utf8ToWide(WindowCaption).c_str(), MB_OK | MB_ICONERROR);
}

std::optional<std::string> TForm1::AskForFile(const std::string& presetName) {
  auto name = OpenDialog1.Execute(hwnd_, presetName);
  if (OpenDialog1.LastFailure() != 0) {
    ReportError("the file dialog could not be shown (common dialog error " + std::to_string(OpenDialog1.LastFailure()) +
                ").");
  }
  return name;
}

void TForm1::Post(std::function<void()> work) { postedWork_.Post(std::move(work)); }

void TForm1::HoldInput(bool hold) {
  heldInput_.Hold(hold);
  // Input is held while a job runs on its own thread; what it posts meanwhile (the listing's
  // mirrors, its end) is fetched by the timer, so the job's thread never waits on the system.
  postedWork_.Poll(hold);
}

void TForm1::DiscardHeldInput() { heldInput_.Discard(); }

void TForm1::ShowLogEnd() {
  const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(Memo1));
  ::SendMessageW(Memo1, EM_SETSEL, end, static_cast<LPARAM>(end));
  ::SendMessageW(Memo1, EM_SCROLLCARET, 0, 0);
}

void TForm1::ShowLogLine(std::size_t row) { memoLines_->ShowRow(row); }

void TForm1::ShowCaption(const std::string& caption) { ::SetWindowTextW(hwnd_, Utf8ToWide(caption).c_str()); }

void TForm1::CloseWindow() {
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

void TForm1::BeginLogUpdate() { memoLines_->BeginUpdate(); }

void TForm1::EndLogUpdate() { memoLines_->EndUpdate(); }

}  // namespace drelvan
