#include "ui/FormLogic.h"

#include <chrono>
#include <exception>
#include <future>
#include <utility>
#include <vector>

#include "base/InterruptedError.h"
#include "base/PortNotReady.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "links/bitbang/BitBangLink.h"
#include "port/PortMode.h"

namespace drelvan {

namespace {

// The log a window starts with: "Download ..." and the empty lines below it.
constexpr int InitialEmptyLines = 147;

}  // namespace

// Answers the job's question for its file on the GUI thread, where the dialog lives, while the
// worker waits for the answer.
class FormLogic::WorkerChooser : public FileChooser {
 public:
  explicit WorkerChooser(FormLogic& logic) : logic_(logic) {}

  std::optional<std::string> ChooseFile(const std::string& presetName) override {
    std::promise<std::optional<std::string>> answer;
    std::future<std::optional<std::string>> future = answer.get_future();
    logic_.view_.Post([this, &answer, presetName] {
      try {
        answer.set_value(logic_.ChooseOnGuiThread(presetName));
      } catch (...) {
        answer.set_exception(std::current_exception());
      }
    });
    return future.get();
  }

 private:
  FormLogic& logic_;
};

// Asks the GUI thread for a mirror of the job's lines at most MirrorsPerSecond times a second,
// and never while one is still on its way.
class FormLogic::MirrorPacer : public JobObserver {
 public:
  explicit MirrorPacer(FormLogic& logic) : logic_(logic) {}

  void ByteListed(std::size_t, std::size_t) override {
    constexpr auto frame = std::chrono::milliseconds(1000 / MirrorsPerSecond);
    const auto now = logic_.now_();
    if (now - last_ < frame) return;
    last_ = now;
    if (logic_.mirrorPending_.exchange(true)) return;
    logic_.view_.Post([&logic = logic_] { logic.MirrorLog(); });
  }

 private:
  FormLogic& logic_;
  // None yet: on the machine's clock the first byte listed asks for a mirror at once.
  std::chrono::steady_clock::time_point last_{};
};

FormPorts FormPorts::OnOneLines(SerialLines& lines) {
  auto com1 = std::make_shared<BitBangLink>(lines, PortChoice(1));
  auto com2 = std::make_shared<BitBangLink>(lines, PortChoice(2));
  return {{*com1}, {*com2}, true, {com1, com2}};
}

FormLogic::FormLogic(const FormPorts& ports, FormView& view, Clock now)
    : ports_(ports), view_(view), now_(std::move(now)), viewLog_(view.LogView()), jobLog_(jobLines_) {}

FormLogic::~FormLogic() {
  if (worker_.joinable()) worker_.join();
}

void FormLogic::FillInitialLog() {
  std::vector<std::string> rows(InitialEmptyLines + 2);
  rows.front() = "Download ...";
  // The same rows as ClearLog, AddLine("Download ...") and 147 AddLine(""), in one step: a view
  // that takes lines one at a time is slow to fill.
  view_.LogView().Assign(rows);
}

void FormLogic::FormCreate() {
  const ButtonPort& com1 = Button(1);
  const ButtonPort& com2 = Button(2);
  const bool apart = !ports_.oneLines;
  const bool com2Ready = com2.link.Open();
  if (!com2Ready) {
    // Checking COM1 runs its handler to its end: it probes COM1 and writes the status text.
    mark_ = 1;
    view_.ShowMark(1);
    RadioButton1Click();
    com1.link.Open();
    com1.link.Close();
  }
  // On one platform the open of COM1 let COM2's failed open go; on two, each is closed.
  if (com2Ready || apart) com2.link.Close();
  // Each back end paces its jobs on its own clock.
  com1.link.StartClock();
  if (apart) com2.link.StartClock();
}

void FormLogic::RadioButtonChecked(int portNumber) {
  // A handler runs when its button changes from unchecked to checked, and only then.
  if (portNumber == mark_) return;
  mark_ = portNumber;
  view_.ShowMark(portNumber);
  if (portNumber == 1) {
    RadioButton1Click();
  } else {
    RadioButton2Click();
  }
}

void FormLogic::RadioButton1Click() { SelectPort(1); }
void FormLogic::RadioButton2Click() { SelectPort(2); }

void FormLogic::SelectPort(int number) {
  PortNumber = number;
  const ButtonPort& button = Button(number);
  if (button.link.Open()) {
    viewLog_.ReplaceLine(1, ComName(number) + " geöffnet");
  } else {
    PortNumber = number == 1 ? 2 : 1;  // the other port, unprobed; the mark stays
    viewLog_.ReplaceLine(1, ComName(number) + " nicht bereit");
  }
  // The status text is the only report a port that failed gets: it must not stay out of sight
  // above the end of a long listing.
  view_.ShowLogLine(1);
  button.link.Close();
}

void FormLogic::EraseClick() { StartJob(Job::Erase); }
void FormLogic::FlashHexClick() { StartJob(Job::FlashHex); }
void FormLogic::FlashBinClick() { StartJob(Job::FlashBin); }

bool FormLogic::CloseRequested() {
  if (!jobRunning_) return true;
  // The job holds the port and the chip may be mid-write: close once it has ended.
  CloseWhenTheJobEnds();
  return false;
}

bool FormLogic::EndRequested() {
  if (!jobRunning_) return true;
  jobPort_->link.Interrupt().Request();
  CloseWhenTheJobEnds();
  return false;
}

void FormLogic::CloseWhenTheJobEnds() {
  if (closeAsked_) return;
  closeAsked_ = true;
  // Nothing is restored: the window goes once the job has ended.
  view_.ShowCaption(ClosingCaption);
}

void FormLogic::StartJob(Job job) {
  if (jobRunning_) return;  // input is held while a job runs; nothing starts a second one
  jobRunning_ = true;
  view_.HoldInput(true);
  jobLines_.Assign(view_.LogView().AllRows());
  jobLines_.TakeChanges();  // the view holds these already
  error_.clear();
  showEnd_ = false;
  interrupted_ = false;
  notReady_ = false;
  jobPort_ = &Button(PortNumber);
  worker_ = std::thread([this, job, &port = *jobPort_] { RunJob(job, port); });
}

void FormLogic::RunJob(Job job, const ButtonPort& button) {
  ProgrammerLink& link = button.link;
  WorkerChooser chooser(*this);
  MirrorPacer pacer(*this);
  try {
    switch (job) {
      case Job::Erase: RunEraseJob(link); break;
      case Job::FlashHex: showEnd_ = !RunFlashHexJob(link, jobLog_, chooser, &pacer).cancelled; break;
      case Job::FlashBin: showEnd_ = !RunFlashBinJob(link, jobLog_, chooser, &pacer).cancelled; break;
    }
  } catch (const InterruptedError& error) {
    interrupted_ = true;
    error_ = error.what();
  } catch (const PortNotReady& error) {
    notReady_ = true;
    error_ = error.what();
  } catch (const std::exception& error) {
    error_ = error.what();
  } catch (...) {
    error_ = "unknown error";
  }
  view_.Post([this] { JobEnded(); });
}

void FormLogic::JobEnded() {
  worker_.join();
  MirrorLog();
  // Over before its error is shown: a close asked for while the report shows may go ahead.
  jobRunning_ = false;
  if (showEnd_) view_.ShowLogEnd();
  if (notReady_) {
    // The status text the probe would have written, for the button whose port it is.
    viewLog_.ReplaceLine(1, ComName(jobPort_ == &ports_.com1 ? 1 : 2) + " nicht bereit");
    view_.ShowLogLine(1);
  }
  // A job stopped because the program is ending needs no box that would hold up the end.
  if (!error_.empty() && !(interrupted_ && closeAsked_)) view_.ReportError(error_);
  if (closeAsked_) {
    view_.DiscardHeldInput();
    view_.HoldInput(false);
    view_.CloseWindow();
    return;
  }
  view_.HoldInput(false);  // clicks made during the job now run, in order
}

void FormLogic::MirrorLog() {
  mirrorPending_ = false;
  const SharedLines::Changes changes = jobLines_.TakeChanges();
  if (!changes.reset && changes.rows.empty()) return;
  view_.BeginLogUpdate();
  SharedLines::Apply(changes, view_.LogView());
  view_.EndLogUpdate();
  view_.ShowLogEnd();  // keep the line being written in sight: the view has no scroll bars
}

std::optional<std::string> FormLogic::ChooseOnGuiThread(const std::string& presetName) {
  return chooser_ ? chooser_->ChooseFile(presetName) : view_.AskForFile(presetName);
}

}  // namespace drelvan
