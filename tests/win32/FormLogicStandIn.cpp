// A stand-in for the window logic while its own implementation is not yet built: the probe, the
// port choice and the jobs, run synchronously on the GUI thread. Just enough to drive the
// window's FormView answers in the tests.
#include <exception>

#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "port/PortMode.h"
#include "ui/FormLogic.h"

namespace drelvan {

// Lets a job ask for its file through the view. It holds only a reference, and StartJob keeps one
// on its stack for the length of a job.
class FormLogic::WorkerChooser : public FileChooser {
 public:
  explicit WorkerChooser(FormView& view) : view_(view) {}
  std::optional<std::string> ChooseFile(const std::string& presetName) override { return view_.AskForFile(presetName); }

 private:
  FormView& view_;
};

FormLogic::FormLogic(SerialLines& lines, FormView& view)
    : lines_(lines), view_(view), viewLog_(view.LogView()), jobLog_(jobLines_) {}

FormLogic::~FormLogic() = default;

void FormLogic::FillInitialLog() {
  std::vector<std::string> rows(149);
  rows[0] = "Download ...";
  view_.LogView().Assign(rows);
}

void FormLogic::FormCreate() {
  // Port 2 is probed first; only if it does not open does the choice turn to port 1. Either way
  // the port is closed again before the timer starts.
  if (!lines_.OpenPort(ModeString(2))) {
    // Set before ShowMark, so that a RadioButtonChecked(1) coming back from the view would return
    // at once.
    mark_ = 1;
    view_.ShowMark(1);
    RadioButton1Click();
    lines_.OpenPort(ModeString(1));
  }
  lines_.ClosePort();
  lines_.StartTimer();
}

void FormLogic::RadioButtonChecked(int portNumber) {
  if (portNumber == mark_) return;
  mark_ = portNumber;
  SelectPort(portNumber);
}

void FormLogic::SelectPort(int number) {
  PortNumber = number;
  if (lines_.OpenPort(ModeString(number))) {
    viewLog_.ReplaceLine(1, ComName(number) + " geöffnet");
  } else {
    // A failed open turns to the other port: for number 2, PortNumber becomes 1, while the row
    // names port 2.
    PortNumber = number == 1 ? 2 : 1;
    viewLog_.ReplaceLine(1, ComName(number) + " nicht bereit");
  }
  lines_.ClosePort();
}

void FormLogic::RadioButton1Click() { SelectPort(1); }
void FormLogic::RadioButton2Click() { SelectPort(2); }

void FormLogic::StartJob(Job job) {
  // The file dialog runs a message loop on this thread, so another start could come in mid-job; it
  // is dropped.
  if (jobRunning_) return;
  jobRunning_ = true;
  WorkerChooser dialog(view_);
  FileChooser& chooser = chooser_ != nullptr ? *chooser_ : dialog;
  try {
    switch (job) {
      case Job::Erase: RunEraseJob(lines_, PortChoice(PortNumber)); break;
      case Job::FlashHex: RunFlashHexJob(lines_, PortChoice(PortNumber), viewLog_, chooser); break;
      case Job::FlashBin: RunFlashBinJob(lines_, PortChoice(PortNumber), viewLog_, chooser); break;
    }
  } catch (const std::exception& error) {
    // Cleared before the report: while its message box is up, CloseRequested already answers true.
    jobRunning_ = false;
    view_.ReportError(error.what());
  }
  jobRunning_ = false;
}

void FormLogic::EraseClick() { StartJob(Job::Erase); }
void FormLogic::FlashHexClick() { StartJob(Job::FlashHex); }
void FormLogic::FlashBinClick() { StartJob(Job::FlashBin); }

bool FormLogic::CloseRequested() { return !jobRunning_; }

}  // namespace drelvan
