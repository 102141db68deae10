#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jobs/JobHooks.h"
#include "log/ProgressLog.h"
#include "log/SharedLines.h"
#include "port/SerialLines.h"
#include "protocol/ProgrammerLink.h"
#include "ui/FormView.h"

namespace drelvan {

// The window's caption, and the one it shows once a close asked for during a job has been
// taken: a job may run a minute and more, and a close that changed nothing would look ignored.
inline constexpr const char* WindowCaption = "Ombrix Drelvan";
inline constexpr const char* ClosingCaption = "Ombrix Drelvan – closing when the job ends";

// The port behind one of the window's two buttons: the link its jobs run on (whose name a job's
// messages show; the status texts name the button).
struct ButtonPort {
  ProgrammerLink& link;
};

// COM1's and COM2's ports, each on a back end of its own or both on one platform's COM1 and COM2.
struct FormPorts {
  ButtonPort com1;
  ButtonPort com2;
  // Both links drive the same lines: opening one lets go of the other.
  bool oneLines = false;
  // Links the ports own, when nobody else does.
  std::vector<std::shared_ptr<ProgrammerLink>> owned;

  // COM1 and COM2 of one platform, each its bit-bang link on the same lines.
  static FormPorts OnOneLines(SerialLines& lines);
};

// What the program's one window decides, for every front end: the start-up probe, the choice
// of port and its status texts, which job a button runs, the error report, and a job that runs
// on a worker thread while the window keeps answering its system. The job works on a plain
// copy of the log's lines taken when it starts, and the window mirrors the changed lines into
// its view about 20 times a second; input stays held back until the job ends, and a close
// asked for meanwhile waits for it.
class FormLogic {
 public:
  // What the mirror's pacing reads the time from, on the job's thread.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  FormLogic(const FormPorts& ports, FormView& view, Clock now = std::chrono::steady_clock::now);
  // Both buttons on the platform's own COM1 and COM2.
  FormLogic(SerialLines& lines, FormView& view, Clock now = std::chrono::steady_clock::now)
      : FormLogic(FormPorts::OnOneLines(lines), view, std::move(now)) {}
  ~FormLogic();  // waits for a job still running
  FormLogic(const FormLogic&) = delete;
  FormLogic& operator=(const FormLogic&) = delete;

  // The selected port, 1 (COM1) or 2 (COM2); written only by the port selection.
  int PortNumber = 2;
  // Which radio button is checked: 1 or 2.
  int Mark() const { return mark_; }

  // "Download ..." and 147 empty lines, all in one go.
  void FillInitialLog();
  // The start-up probe: COM2, else check COM1 (which runs its handler) and try COM1 again;
  // then close the port and start the timer.
  void FormCreate();
  // The user checked a radio button. Its handler runs only when this changes the mark.
  void RadioButtonChecked(int portNumber);
  void RadioButton1Click();
  void RadioButton2Click();
  void EraseClick();
  void FlashHexClick();
  void FlashBinClick();

  bool JobRunning() const { return jobRunning_; }
  // The window is asked to close: true when it may close now; false while a job runs, and the
  // window shows ClosingCaption and is closed once the job has ended.
  bool CloseRequested();
  // The program is being ended from outside (SIGTERM, the session ending): a running job stops
  // at its next safe point (its current byte and that byte's wait done, the lines released),
  // and the window closes once it has, with no report. True when the window may close now.
  bool EndRequested();

  // The log as the view holds it (GUI thread, between jobs).
  ProgressLog& Log() { return viewLog_; }
  // Who answers a flash job's question for its file, on the GUI thread: the view's dialog
  // unless replaced (tests).
  void SetFileChooser(FileChooser* chooser) { chooser_ = chooser; }
  // How often the live listing is mirrored into the view while a job runs.
  static constexpr int MirrorsPerSecond = 20;

 private:
  enum class Job { Erase, FlashHex, FlashBin };
  class WorkerChooser;
  class MirrorPacer;

  void SelectPort(int number);
  void CloseWhenTheJobEnds();
  void StartJob(Job job);
  void RunJob(Job job, const ButtonPort& port);  // on the worker thread
  const ButtonPort& Button(int number) const { return number == 1 ? ports_.com1 : ports_.com2; }
  void JobEnded();       // on the GUI thread
  void MirrorLog();      // on the GUI thread
  std::optional<std::string> ChooseOnGuiThread(const std::string& presetName);

  FormPorts ports_;
  const ButtonPort* jobPort_ = nullptr;  // the running job's, or the last one's
  FormView& view_;
  Clock now_;
  ProgressLog viewLog_;
  int mark_ = 2;
  FileChooser* chooser_ = nullptr;

  std::thread worker_;
  std::atomic<bool> jobRunning_{false};
  std::atomic<bool> mirrorPending_{false};
  bool closeAsked_ = false;
  bool showEnd_ = false;
  bool interrupted_ = false;
  bool notReady_ = false;  // the job's port could not be opened
  std::string error_;
  SharedLines jobLines_;
  ProgressLog jobLog_;
};

}  // namespace drelvan
