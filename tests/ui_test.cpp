// The window on the offscreen platform, driven by clicks as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <csignal>
#include <functional>
#include <thread>

#include "jobs/JobHooks.h"
#include "tests/support/GatedChip.h"
#include "tests/support/HexRecords.h"
#include "tests/support/LogContract.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"
#include "tests/support/TestMain.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/EndOnSignal.h"
#include "ui/qt/MemoLines.h"
#include "ui/qt/TForm1.h"
#include "ui/qt/WindowArguments.h"

namespace drelvan::test {
namespace {

// The bench for the window: ports as the test sets them before the window is built.
// The window starts the timer itself, and its error reports are kept here.
struct WindowRig : SimRig {
  std::vector<std::string> reports;

  WindowRig(PortState com1, PortState com2) : SimRig({.com1 = com1, .com2 = com2, .startTimer = false}) {
    DrelvanApplication::SetErrorReport([this](const std::string& message) { reports.push_back(message); });
  }
  std::size_t Escapes() const { return AllEscapes().size(); }
};

std::string Line(TForm1& form, std::size_t i) { return form.Log().ReadLine(i); }

TEST(Window, ProgressLogContractOnTheTextView) {
  std::vector<std::unique_ptr<QPlainTextEdit>> views;
  RunLogContract([&views]() -> std::unique_ptr<LogStorage> {
    views.push_back(std::make_unique<QPlainTextEdit>());
    return std::make_unique<MemoLines>(views.back().get());
  });
}

TEST(Window, HasTheControlsInTheirPlacesAndTabOrder) {
  WindowRig rig(PortState::Absent, PortState::Free);
  TForm1 form(rig.lines);
  EXPECT_EQ(form.windowTitle(), "Ombrix Drelvan");
  EXPECT_EQ(form.objectName(), "Form1");
  struct Control {
    QWidget* widget;
    const char* name;
    const char* caption;
    QRect place;
  };
  const Control controls[] = {
      {form.FlashHex, "FlashHex", "Flash hex", {16, 232, 89, 25}},
      {form.Memo1, "Memo1", "", {16, 16, 449, 209}},
      {form.RadioButton1, "RadioButton1", "COM1", {336, 240, 73, 17}},
      {form.RadioButton2, "RadioButton2", "COM2", {392, 240, 57, 17}},
      {form.Erase, "Erase", "Erase", {224, 232, 89, 25}},
      {form.FlashBin, "FlashBin", "Flash bin", {120, 232, 89, 25}},
  };
  for (const Control& c : controls) {
    EXPECT_EQ(c.widget->objectName(), c.name);
    EXPECT_EQ(c.widget->geometry(), c.place) << c.name;
    if (auto* button = qobject_cast<QAbstractButton*>(c.widget)) {
      EXPECT_EQ(button->text(), c.caption);
    }
  }
  EXPECT_EQ(form.OpenDialog1->objectName(), "OpenDialog1");
  EXPECT_EQ(form.size(), QSize(484, 270));

  // Tab order: "Flash hex", the log, "COM1", "COM2", "Erase", "Flash bin".
  QWidget* expected[] = {form.FlashHex, form.Memo1, form.RadioButton1, form.RadioButton2, form.Erase, form.FlashBin};
  for (std::size_t i = 0; i + 1 < std::size(expected); ++i) {
    QWidget* next = expected[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    EXPECT_EQ(next, expected[i + 1]) << i;
  }
  EXPECT_TRUE(form.RadioButton2->isChecked());
  EXPECT_FALSE(form.RadioButton1->isChecked());
  EXPECT_TRUE(form.RadioButton1->autoExclusive());

  // The log: fixed pitch at 11 px, wrapping, editable, no scroll bars, 53 characters to a row.
  EXPECT_TRUE(QFontInfo(form.Memo1->font()).fixedPitch());
  EXPECT_EQ(form.Memo1->font().pixelSize(), 11);
  EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_FALSE(form.Memo1->isReadOnly());
  EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QString widest = QString::fromStdString(Entries("0000 ", Counting(16)));
  ASSERT_EQ(widest.size(), 53);
  EXPECT_LT(form.Memo1->fontMetrics().horizontalAdvance(widest), form.Memo1->viewport()->width());
  for (QPushButton* button : {form.FlashHex, form.FlashBin, form.Erase}) EXPECT_FALSE(button->isDefault());

  // Only the checked radio button is a tab stop, and Tab leaves the log instead of typing.
  form.activateWindow();
  form.FlashHex->setFocus();
  const auto tabs = [] {
    std::vector<std::string> visited;
    for (int i = 0; i < 5; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    return visited;
  };
  EXPECT_EQ(tabs(), (std::vector<std::string>{"Memo1", "RadioButton2", "Erase", "FlashBin", "FlashHex"}));
  form.RadioButton1->setChecked(true);  // the tab stop moves with the check
  form.FlashHex->setFocus();
  EXPECT_EQ(tabs(), (std::vector<std::string>{"Memo1", "RadioButton1", "Erase", "FlashBin", "FlashHex"}));
}

// Turns the window's message loop until done() holds; false when it still does not after 30 s, a
// guard against a hang.
bool TurnUntil(const std::function<bool()>& done) {
  const QDeadlineTimer limit(30000);
  while (!done()) {
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Turns the window's message loop until its job has ended.
void WaitForJob(TForm1& form) { ASSERT_TRUE(TurnUntil([&form] { return !form.JobRunning(); })) << "the job still runs"; }

// Whether a line of the log stands wholly inside the view.
bool LineInSight(QPlainTextEdit* memo, int line) {
  const QRect at = memo->cursorRect(QTextCursor(memo->document()->findBlockByNumber(line)));
  return at.top() >= 0 && at.bottom() < memo->viewport()->height();
}

TEST(Window, StartUpWithoutCom2ChecksCom1ThroughItsHandler) {
  WindowRig rig(PortState::Free, PortState::Absent);
  TForm1 form(rig.lines);
  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_FALSE(form.RadioButton2->isChecked());
  EXPECT_EQ(form.PortNumber, 1);
  EXPECT_EQ(Line(form, 1), "COM1 geöffnet");
  EXPECT_EQ(rig.Opened(), (std::vector<std::string>{"COM2", "COM1", "COM1"}));
  // Written before the window was shown: the log starts at its top all the same.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(LineInSight(form.Memo1, 0));
}

TEST(Window, ClickingARadioButtonProbesItsPortOnce) {
  WindowRig rig(PortState::Free, PortState::Free);
  TForm1 form(rig.lines);
  rig.platform.ClearCalls();
  QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
  QTest::mouseClick(form.RadioButton1, Qt::LeftButton);  // already checked: nothing runs
  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_EQ(form.PortNumber, 1);
  EXPECT_EQ(Line(form, 1), "COM1 geöffnet");
  EXPECT_EQ(rig.Opened(), std::vector<std::string>{"COM1"});
}

// A status text is the only report a port that failed gets: written while the end of a long
// listing is in sight, it is brought into sight itself.
TEST(Window, AStatusTextWrittenBelowTheViewIsBroughtIntoSight) {
  struct Case {
    PortState com1;
    const char* status;
    std::string line0;
  };
  const Case cases[] = {
      {PortState::Absent, "COM1 nicht bereit", ""},
      {PortState::Free, "COM1 geöffnet", ""},
      {PortState::Absent, "COM1 nicht bereit", std::string(2000, 'x')},  // typed: wraps past the view
  };
  for (const Case& c : cases) {
    WindowRig rig(c.com1, PortState::Free);
    TForm1 form(rig.lines);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QStringList listing{QString::fromStdString(c.line0)};
    for (int i = 0; i < 300; ++i) listing << QString::fromStdString(Entries("0000 ", Counting(16)));
    form.Memo1->setPlainText(listing.join('\n'));
    form.Memo1->moveCursor(QTextCursor::End);  // as the end of a job leaves it
    form.Memo1->ensureCursorVisible();
    ASSERT_FALSE(LineInSight(form.Memo1, 1));
    QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
    EXPECT_EQ(Line(form, 1), c.status);
    EXPECT_TRUE(LineInSight(form.Memo1, 1)) << c.status << c.line0.size();
    if (c.line0.empty()) {
      EXPECT_TRUE(LineInSight(form.Memo1, 0));  // and what stands above it
    }
  }
}

// Answers the file question, and can do something while the job is under way.
class ScriptedChooser : public FileChooser {
 public:
  ScriptedChooser(std::string file, std::function<void()> during) : file_(std::move(file)), during_(std::move(during)) {}
  std::optional<std::string> ChooseFile(const std::string& preset) override {
    presets.push_back(preset);
    if (during_) during_();
    return file_;
  }
  std::vector<std::string> presets;

 private:
  std::string file_;
  std::function<void()> during_;
};

TEST(Window, FlashHexListsIntoTheViewAndClicksMadeMeanwhileRunAfterIt) {
  WindowRig rig(PortState::Free, PortState::Free);
  TForm1 form(rig.lines);
  ScriptedChooser hex(WriteTempFile("window.hex", Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}), DataRecord(0x0003, {0x12, 0x34}), EndRecord})),
                      [&form] { QTest::mouseClick(form.RadioButton1, Qt::LeftButton); });  // held until the job ends
  form.SetFileChooser(&hex);
  QTest::mouseClick(form.FlashHex, Qt::LeftButton);
  EXPECT_TRUE(form.JobRunning());
  WaitForJob(form);
  EXPECT_TRUE(rig.reports.empty()) << rig.reports.front();
  EXPECT_EQ(hex.presets, std::vector<std::string>{"*.hex"});
  // The click on COM1 ran after the job: its status text replaced the listing's line 1.
  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_EQ(form.Memo1->toPlainText().toStdString(), "\nCOM1 geöffnet\n0003  12 34\n0000 ");
}

TEST(Window, AnEraseOnAPortThatCannotBeOpenedShowsTheErrorReport) {
  WindowRig rig(PortState::Absent, PortState::Free);
  TForm1 form(rig.lines);
  rig.platform.Port("COM2").state = PortState::Busy;
  rig.platform.ClearCalls();
  QTest::mouseClick(form.Erase, Qt::LeftButton);
  WaitForJob(form);
  // The report has the system's reason; the log's status texts never do.
  EXPECT_EQ(rig.reports, std::vector<std::string>{"COM2 not ready: another program holds the simulated port"});
  EXPECT_EQ(rig.Escapes(), 0u);
}

// The job's chip behind a gate that holds the job in the middle of its writes.
struct GatedWindow : WindowRig {
  GatedChip gate{chip, 1000};
  GatedWindow() : WindowRig(PortState::Absent, PortState::Free) { Com2().device = &gate; }
};

// Opens the gate as the test leaves, before the window that waits for its job goes: a test that
// fails while the job is held ends instead of hanging.
struct OpenAtTheEnd {
  GatedChip& gate;
  ~OpenAtTheEnd() { gate.Open(); }
};

TEST(Window, TheWindowAnswersWhileAJobRunsAndClosesWhenItEnds) {
  GatedWindow rig;
  TForm1 form(rig.lines);
  const OpenAtTheEnd opener{rig.gate};
  form.show();
  ScriptedChooser chooser(WriteTempFile("close.bin", std::string(40, '\x01')), {});
  form.SetFileChooser(&chooser);
  QTest::mouseClick(form.FlashBin, Qt::LeftButton);
  ASSERT_TRUE(TurnUntil([&] { return rig.gate.Reached(); }));
  // A call queued to the GUI thread from elsewhere is answered while the job still runs.
  bool answered = false, answeredDuringJob = false;
  std::thread other([&] {
    QMetaObject::invokeMethod(
        &form, [&] { answered = true, answeredDuringJob = form.JobRunning(); }, Qt::BlockingQueuedConnection);
  });
  EXPECT_TRUE(TurnUntil([&] { return answered; }));
  other.join();
  EXPECT_TRUE(answeredDuringJob);
  EXPECT_EQ(form.windowTitle().toStdString(), "Ombrix Drelvan");
  form.close();
  EXPECT_TRUE(form.isVisible());  // the job holds the port: the close waits for its end
  EXPECT_EQ(form.windowTitle().toStdString(), "Ombrix Drelvan – closing when the job ends");  // but was taken
  rig.gate.Open();
  WaitForJob(form);
  EXPECT_EQ(rig.chip.CodeBytesWritten(), 40u);
  EXPECT_FALSE(form.isVisible());
}

TEST(Window, SigtermStopsTheJobAfterItsByteAndEndsTheWindow) {
  GatedWindow rig;
  TForm1 form(rig.lines);
  const OpenAtTheEnd opener{rig.gate};
  EndOnSignal(form);
  form.show();
  ScriptedChooser chooser(WriteTempFile("term.bin", std::string(48, '\x22')), {});
  form.SetFileChooser(&chooser);
  QTest::mouseClick(form.FlashBin, Qt::LeftButton);
  ASSERT_TRUE(TurnUntil([&] { return rig.gate.Reached(); }));
  ASSERT_GE(rig.chip.CodeBytesWritten(), 1u);
  // The signal reaches the window through its message loop; the job goes on once it has asked
  // the job to stop.
  ::raise(SIGTERM);
  ASSERT_TRUE(TurnUntil([&] { return rig.lines.InterruptRequested(); }));
  rig.gate.Open();
  WaitForJob(form);
  EXPECT_TRUE(rig.reports.empty()) << rig.reports.front();
  EXPECT_FALSE(form.isVisible());
  EXPECT_GE(rig.chip.CodeBytesWritten(), 1u);
  EXPECT_LT(rig.chip.CodeBytesWritten(), 48u);
  EXPECT_EQ(rig.Com2().lines, LineLevels{});
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);
}

// The file dialog itself: a name typed while its completion list shows, then Return. The job
// starts only once the dialog and its list are gone, so the next click reaches the window.
TEST(Window, TheFileDialogLeavesNothingOnTheScreenForTheJob) {
  WindowRig rig(PortState::Free, PortState::Free);
  TForm1 form(rig.lines);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const std::string hex = WriteTempFile("popup-one.hex", Lines({DataRecord(0x0000, {0x01}), EndRecord}));
  WriteTempFile("popup-two.hex", Lines({DataRecord(0x0000, {0x02}), EndRecord}));
  form.OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  form.OpenDialog1->setDirectory(QString::fromStdString(TempFolder()));
  // Types as a user would, one step a tick, so no event loop runs inside another: the name,
  // then Return on the completion list once the dialog's folder has been read and the list shows,
  // then Return on the name until the dialog takes it. Gives up after some seconds, so that a
  // dialog that never closes fails the test instead of hanging it.
  bool popupSeen = false;
  enum class Step { WaitForDialog, WaitForList, Accept } step = Step::WaitForDialog;
  int ticks = 0;
  QTimer typist;
  typist.setInterval(20);
  QObject::connect(&typist, &QTimer::timeout, &form, [&] {
    QLineEdit* name = form.OpenDialog1->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!form.OpenDialog1->isVisible() || !name) {
      if (step != Step::WaitForDialog) typist.stop();
      return;
    }
    ++ticks;
    switch (step) {
      case Step::WaitForDialog:
        name->clear();
        QTest::keyClicks(name, QStringLiteral("popup-one.hex"));
        step = Step::WaitForList;
        break;
      case Step::WaitForList:
        if (QWidget* list = QApplication::activePopupWidget()) {
          popupSeen = true;
          QTest::keyClick(list, Qt::Key_Return);
          step = Step::Accept;
        } else if (ticks % 25 == 0) {
          QTest::keyClick(name, Qt::Key_Backspace);  // the folder may have been read since: show the list again
          QTest::keyClick(name, 'x');
          QTest::keyClick(name, Qt::Key_Backspace);
        }
        if (ticks > 250) step = Step::Accept;
        break;
      case Step::Accept:
        if (ticks % 5 == 0) QTest::keyClick(name, Qt::Key_Return);
        if (ticks > 500) form.OpenDialog1->reject();
        break;
    }
  });
  typist.start();
  QTest::mouseClick(form.FlashHex, Qt::LeftButton);
  WaitForJob(form);
  EXPECT_TRUE(popupSeen);
  EXPECT_TRUE(rig.reports.empty()) << rig.reports.front();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_FALSE(form.OpenDialog1->isVisible());
  EXPECT_EQ(rig.chip.Code()[0], 0x01);
  QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
  EXPECT_TRUE(form.RadioButton1->isChecked());
  EXPECT_EQ(Line(form, 1), "COM1 geöffnet");
}

// The window's own options come out of argv before Qt starts, and Qt's stay for it; after "--"
// nothing is taken, for the window or for Qt.
TEST(WindowArguments, TakesTheWindowsOwnOptionsAndLeavesQtsInArgv) {
  struct Case {
    std::vector<std::string> args;  // after the program's name
    std::vector<std::string> left;  // what Qt gets after the program's name; empty for an end
    ButtonPortName com1;
    int exitCode;  // when the program is to end at once
  };
  const Case cases[] = {
      {{"-platform", "offscreen", "--com1", "sim", "-style", "fusion"}, {"-platform", "offscreen", "-style", "fusion"}, "sim", -1},
      {{"--com2", "sim", "-reverse"}, {"-reverse"}, "COM1", -1},
      {{"--version"}, {}, std::nullopt, 0},
      {{"--com1", "sim", "--com1", "ftdi-sim"}, {}, std::nullopt, WindowUsageExit},
      {{"--", "-platform", "offscreen"}, {}, std::nullopt, WindowUsageExit},
      {{"-platform", "offscreen", "--", "--com1", "sim"}, {}, std::nullopt, WindowUsageExit},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"drelvan"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    int exitCode = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto line = TakeWindowArguments(argc, argv.data(), "drelvan", "defaults", "COM1", "COM2", &exitCode);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, c.exitCode) << c.args.front() << ": " << err;
    EXPECT_EQ(line.has_value(), c.exitCode < 0) << c.args.front();
    if (c.exitCode == 0) {
      EXPECT_EQ(out, std::string("drelvan ") + DRELVAN_VERSION + "\n");
    }
    if (!line) continue;
    EXPECT_EQ(line->com1, c.com1);
    std::vector<std::string> left(argv.begin() + 1, argv.begin() + argc);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
  }
}

}  // namespace
}  // namespace drelvan::test

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  drelvan::DrelvanApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  drelvan::test::RemoveTempFoldersAfterEachTest();
  return RUN_ALL_TESTS();
}
