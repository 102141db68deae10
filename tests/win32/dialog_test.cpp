// The window's own dialogs under Wine: the error report's message box and the file dialog, each
// answered from another thread as a user would, while the window's thread sits in the dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Utf16.h"
#include "tests/win32/WindowRig.h"
#include "ui/win32/WindowText.h"

namespace drelvan::test {
namespace {

// The first visible dialog of a thread, waited for; nullptr when none comes.
HWND WaitForDialog(DWORD thread) {
  for (int i = 0; i < 2000; ++i) {
    HWND found = nullptr;
    ::EnumThreadWindows(
        thread,
        [](HWND hwnd, LPARAM result) -> BOOL {
          wchar_t name[16] = {};
          ::GetClassNameW(hwnd, name, 16);
          if (std::wstring(name) != L"#32770" || !::IsWindowVisible(hwnd)) return TRUE;
          *reinterpret_cast<HWND*>(result) = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found != nullptr) return found;
    ::Sleep(10);
  }
  return nullptr;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  ::EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

void PressOk(HWND dialog) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDOK)));
}

TEST(WindowDialogs, TheErrorReportIsAModalBoxWithTheErrorIconAndTheText) {
  WindowRig window;
  TForm1& form = *window.form;
  form.SetErrorReport(nullptr);  // the real box
  const DWORD gui = ::GetCurrentThreadId();
  struct Seen {
    std::wstring caption;
    bool text = false;
    bool errorIcon = false;
    HWND owner = nullptr;
  } seen;
  std::thread user([&] {
    const HWND box = WaitForDialog(gui);
    if (box == nullptr) return;
    seen.caption = WindowText(box);
    seen.owner = ::GetWindow(box, GW_OWNER);
    for (HWND child : Children(box)) {
      seen.text = seen.text || WindowText(child) == L"blink.hex, line 7: the checksum is 3F; the record's bytes need 40 (ö)";
      const auto icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
      seen.errorIcon = seen.errorIcon || (icon != nullptr && icon == ::LoadIconW(nullptr, IDI_ERROR));
    }
    PressOk(box);
  });
  form.ReportError("blink.hex, line 7: the checksum is 3F; the record's bytes need 40 (ö)");
  user.join();
  EXPECT_EQ(seen.caption, L"Ombrix Drelvan");
  EXPECT_TRUE(seen.text);
  EXPECT_TRUE(seen.errorIcon);
  EXPECT_EQ(seen.owner, form.Handle());
}

// The file dialog's name field: a combo box in some versions of the dialog, an edit in others.
HWND NameField(HWND dialog) {
  const HWND combo = ::GetDlgItem(dialog, cmb13);
  return combo != nullptr ? combo : ::GetDlgItem(dialog, edt1);
}

TEST(WindowDialogs, TheFileDialogStartsWithThePatternAndGivesTheNameTypedAsUtf8) {
  WindowRig window;
  TForm1& form = *window.form;
  form.Show(SW_SHOWNORMAL);
  const std::filesystem::path file = std::filesystem::path(TempFolder()) / L"blink-gr\u00FC\u00DFe.hex";
  std::ofstream(file) << ":00000001FF\r\n";
  const DWORD gui = ::GetCurrentThreadId();
  std::wstring preset;
  HWND owner = nullptr;
  std::thread user([&] {
    const HWND dialog = WaitForDialog(gui);
    if (dialog == nullptr) return;
    owner = ::GetWindow(dialog, GW_OWNER);
    preset = WindowText(NameField(dialog));
    ::SetWindowTextW(NameField(dialog), file.wstring().c_str());
    PressOk(dialog);
  });
  const auto chosen = form.AskForFile("*.hex");
  user.join();
  EXPECT_EQ(preset, L"*.hex");
  EXPECT_EQ(owner, form.Handle());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, WideToUtf8(file.wstring()));
}

TEST(WindowDialogs, ACancelledFileDialogGivesNothing) {
  WindowRig window;
  TForm1& form = *window.form;
  const DWORD gui = ::GetCurrentThreadId();
  std::thread user([&] {
    if (const HWND dialog = WaitForDialog(gui)) {
      ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog, IDCANCEL)));
    }
  });
  EXPECT_FALSE(form.AskForFile("*.bin").has_value());
  user.join();
  EXPECT_TRUE(window.reports.empty());
}

TEST(WindowDialogs, TheSessionsEndWhileAJobAsksForItsFileCancelsTheDialogAndMovesNoLine) {
  WindowRig window;
  TForm1& form = *window.form;
  const HWND hwnd = form.Handle();
  form.Show(SW_SHOWNORMAL);
  const DWORD gui = ::GetCurrentThreadId();
  std::atomic<bool> sent{false};
  std::thread system([&] {
    if (WaitForDialog(gui) != nullptr) ::SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
    sent = true;
  });
  window.rig.platform.ClearCalls();
  PostClick(form.FlashHex);  // the real dialog: no chooser set
  EXPECT_TRUE(PumpUntil(form, [&] { return sent && !::IsWindow(hwnd); }));
  system.join();
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_TRUE(window.reports.empty());
  EXPECT_TRUE(window.rig.AllEscapes().empty());
  EXPECT_EQ(window.rig.platform.OpenHandles(), 0u);
}

}  // namespace
}  // namespace drelvan::test
