#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "log/LogStorage.h"

namespace drelvan {

// What the window logic needs of a front end's widgets. A front end makes the controls, forwards
// their events to FormLogic and answers these calls; it decides nothing itself. Every call comes
// on the GUI thread except Post, which any thread may call.
class FormView {
 public:
  virtual ~FormView() = default;

  // Checks RadioButton1 (port 1) or RadioButton2 (port 2) and unchecks the other, without
  // running a handler: the logic runs the handler itself when the check is its doing.
  virtual void ShowMark(int portNumber) = 0;
  // The application's error report: a modal message box with the error icon and this text.
  virtual void ReportError(const std::string& message) = 0;
  // The file dialog with its name field preset to the pattern ("*.hex"); nothing when the user
  // cancels. Returns only once the dialog and any popup of it are gone from the screen.
  virtual std::optional<std::string> AskForFile(const std::string& presetName) = 0;
  // Runs work on the GUI thread as soon as its message loop gets to it, in the order posted.
  virtual void Post(std::function<void()> work) = 0;
  // While held, user input to the window (clicks, keys) is kept back, not dropped; on release
  // it is handed on in the order it came. Input to dialogs and message boxes is never held.
  virtual void HoldInput(bool hold) = 0;
  // Drops the input held so far (a close asked for during the job is carried out instead).
  virtual void DiscardHeldInput() = 0;
  // Brings the end of the log into sight: the view has no scroll bars.
  virtual void ShowLogEnd() = 0;
  // Brings the start of a line of the log into sight, with as much of the log above it as the
  // view holds; the caret stays where it is. Nothing when the log has no such line.
  virtual void ShowLogLine(std::size_t row) = 0;
  // The window's caption.
  virtual void ShowCaption(const std::string& caption) = 0;
  // Closes the window: a close that was asked for while a job ran, now that it has ended.
  virtual void CloseWindow() = 0;
  // The log's lines as the view holds them, what the user typed included.
  virtual LogStorage& LogView() = 0;
  // Around a batch of line changes: the view may hold its redraw until the batch is done.
  virtual void BeginLogUpdate() {}
  virtual void EndLogUpdate() {}
};

}  // namespace drelvan
