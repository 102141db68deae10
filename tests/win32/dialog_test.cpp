// The window's own dialogs under Wine: the error report's message box and the file dialog, each
// answered from another thread as a user would, while the window's thread sits in the dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Utf16.h"
#include "tests/win32/WindowRig.h"
#include "ui/win32/WindowText.h"

namespace drelvan::test {
namespace {

// The first dialog the window's thread brings up, told to a user's thread as the system activates
// it: by then the dialog has its controls and their texts, and what the user's thread sends it
// waits for the dialog's own loop. Made on the window's thread before the dialog opens.
class DialogWatch {
 public:
  DialogWatch() {
    watching_ = this;
    hook_ = ::SetWindowsHookExW(WH_CBT, &Hook, nullptr, ::GetCurrentThreadId());
  }
  ~DialogWatch() {
    if (hook_ != nullptr) ::UnhookWindowsHookEx(hook_);
    watching_ = nullptr;
  }
  DialogWatch(const DialogWatch&) = delete;
  DialogWatch& operator=(const DialogWatch&) = delete;

  // The dialog; nullptr when none comes within 30 s.
  HWND Wait() {
    std::unique_lock lock(mutex_);
    up_.wait_for(lock, std::chrono::seconds(30), [this] { return dialog_ != nullptr; });
    return dialog_;
  }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && watching_ != nullptr) {
      const HWND hwnd = reinterpret_cast<HWND>(wParam);
      wchar_t name[16] = {};
      ::GetClassNameW(hwnd, name, 16);
      if (std::wstring(name) == L"#32770") {
        std::lock_guard lock(watching_->mutex_);
        if (watching_->dialog_ == nullptr) watching_->dialog_ = hwnd;
        watching_->up_.notify_all();
      }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline DialogWatch* watching_ = nullptr;  // the hook runs on the one window's thread
  HHOOK hook_ = nullptr;
  std::mutex mutex_;
  std::condition_variable up_;
  HWND dialog_ = nullptr;
};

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
  DialogWatch watch;
  struct Seen {
    std::wstring caption;
    bool text = false;
    bool errorIcon = false;
    HWND owner = nullptr;
  } seen;
  std::thread user([&] {
    const HWND box = watch.Wait();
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
  DialogWatch watch;
  std::wstring preset;
  HWND owner = nullptr;
  std::thread user([&] {
    const HWND dialog = watch.Wait();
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
  DialogWatch watch;
  std::thread user([&] {
    if (const HWND dialog = watch.Wait()) {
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
  DialogWatch watch;
  std::atomic<bool> sent{false};
  std::thread system([&] {
    if (watch.Wait() != nullptr) ::SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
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
