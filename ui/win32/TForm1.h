#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "port/SerialLines.h"
#include "ui/FormLogic.h"
#include "ui/FormView.h"
#include "ui/win32/EditLines.h"
#include "ui/win32/HeldInput.h"
#include "ui/win32/OpenDialog.h"
#include "ui/win32/PostedWork.h"

namespace drelvan {

// The program's one window on the Win32 API: the progress log, the three job buttons and the
// choice of port. It builds the controls and hands their events to the window logic, which
// decides everything; this class only answers the logic's calls.
class TForm1 : public FormView {
 public:
  // Builds the window (hidden) and its log, then runs FormCreate, the start-up probe.
  explicit TForm1(const FormPorts& ports);
  // Both buttons on the platform's own COM1 and COM2.
  explicit TForm1(SerialLines& lines) : TForm1(FormPorts::OnOneLines(lines)) {}
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  void Show(int showCommand = SW_SHOWNORMAL);
  HWND Handle() const { return hwnd_; }
  FormLogic& Logic() { return *logic_; }

  // Components, in the order the window declares them.
  OpenDialog OpenDialog1;
  HWND FlashHex = nullptr;
  HWND Memo1 = nullptr;
  HWND RadioButton1 = nullptr;
  HWND RadioButton2 = nullptr;
  HWND Erase = nullptr;
  HWND FlashBin = nullptr;

  // What the message loop asks before it dispatches msg: true when the window took it (input
  // held back while a job runs, or a dialog key such as Tab).
  bool PreTranslateMessage(MSG& msg);

  // Replaces the error report's message box (tests record the text instead).
  using ErrorReport = std::function<void(const std::string& message)>;
  void SetErrorReport(ErrorReport report) { errorReport_ = std::move(report); }

  // FormView.
  void ShowMark(int portNumber) override;
  void ReportError(const std::string& message) override;
  std::optional<std::string> AskForFile(const std::string& presetName) override;
  void Post(std::function<void()> work) override;
  void HoldInput(bool hold) override;
  void DiscardHeldInput() override;
  void ShowLogEnd() override;
  void ShowLogLine(std::size_t row) override;
  void ShowCaption(const std::string& caption) override;
  void CloseWindow() override;
  LogStorage& LogView() override { return *memoLines_; }
  void BeginLogUpdate() override;
  void EndLogUpdate() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void BuildControls();
  // The controls' places, sizes and fonts for a dpi; the design is 96 dpi.
  void LayOut(UINT dpi);
  void Clicked(int id);
  // The user's session is ending: a running job is stopped first, then the window goes.
  void EndSession();
  // Cancels the dialogs the window has open (the file dialog); true when there was one.
  bool CancelOwnedDialogs();
  HWND Control(int id) const;

  HWND hwnd_ = nullptr;
  HFONT guiFont_ = nullptr;
  HFONT logFont_ = nullptr;
  HWND lastFocus_ = nullptr;
  bool settingMark_ = false;
  PostedWork postedWork_;
  HeldInput heldInput_;
  ErrorReport errorReport_;
  std::unique_ptr<EditLines> memoLines_;
  std::unique_ptr<FormLogic> logic_;
};

}  // namespace drelvan
