// The window on the offscreen platform, driven by clicks as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include "jobs/JobHooks.h"
#include "tests/support/HexRecords.h"
#include "tests/support/LogContract.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"
#include "tests/support/TestMain.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/MemoLines.h"
#include "ui/qt/TForm1.h"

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

TEST(Window, StartUpProbesCom2AndFallsBackToCom1) {
  struct Case {
    PortState com1, com2;
    const char* checked;
    int portNumber;
    const char* status;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {PortState::Absent, PortState::Free, "COM2", 2, "", {"COM2"}},
      {PortState::Free, PortState::Absent, "COM1", 1, "COM1 geöffnet", {"COM2", "COM1", "COM1"}},
      {PortState::Absent, PortState::Absent, "COM1", 2, "COM1 nicht bereit", {"COM2", "COM1", "COM1"}},
  };
  for (const Case& c : cases) {
    WindowRig rig(c.com1, c.com2);
    TForm1 form(rig.lines);
    const QRadioButton* checked = form.RadioButton1->isChecked() ? form.RadioButton1 : form.RadioButton2;
    EXPECT_EQ(checked->text(), c.checked) << c.status;
    EXPECT_EQ(form.PortNumber, c.portNumber) << c.status;
    EXPECT_EQ(Line(form, 0), "Download ...");
    EXPECT_EQ(Line(form, 1), c.status);
    EXPECT_EQ(form.Log().LineCount(), 148u);
    EXPECT_EQ(rig.Opened(), c.opened) << c.status;
    EXPECT_EQ(rig.platform.OpenHandles(), 0u);  // nothing held once the window stands
    EXPECT_EQ(rig.platform.Calls().back().kind, PlatformCall::Kind::Close);
    EXPECT_NE(rig.lines.TimerOrigin(), 0);  // the timer is started last
  }
}

TEST(Window, PortSelectionFollowsTheStateTable) {
  struct Case {
    bool markOnCom1;  // before the click
    bool com1Present, com2Present;
    int click;  // 1 or 2
    bool checkedCom1After;
    int portNumberAfter;
    const char* status;
  };
  const Case cases[] = {
      {false, true, true, 1, true, 1, "COM1 geöffnet"},
      {false, false, true, 1, true, 2, "COM1 nicht bereit"},
      {true, true, true, 2, false, 2, "COM2 geöffnet"},
      {true, true, false, 2, false, 1, "COM2 nicht bereit"},
      {false, true, true, 2, false, 2, ""},  // already checked: nothing runs
      {true, false, true, 1, true, 2, ""},
  };
  for (const Case& c : cases) {
    WindowRig rig(PortState::Free, PortState::Free);
    TForm1 form(rig.lines);
    if (c.markOnCom1) {
      QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
      form.PortNumber = 1;
    }
    rig.platform.Port("COM1").state = c.com1Present ? PortState::Free : PortState::Absent;
    rig.platform.Port("COM2").state = c.com2Present ? PortState::Free : PortState::Absent;
    if (c.markOnCom1 && !c.com1Present) form.PortNumber = 2;  // as a failed probe leaves it
    form.Log().ReplaceLine(1, "");
    rig.platform.ClearCalls();
    QTest::mouseClick(c.click == 1 ? form.RadioButton1 : form.RadioButton2, Qt::LeftButton);
    EXPECT_EQ(form.RadioButton1->isChecked(), c.checkedCom1After) << c.status;
    EXPECT_EQ(form.PortNumber, c.portNumberAfter) << c.status;
    EXPECT_EQ(Line(form, 1), c.status);
    EXPECT_EQ(rig.Opened().size(), *c.status ? 1u : 0u);
    EXPECT_EQ(rig.platform.OpenHandles(), 0u);
  }
}

TEST(Window, EraseRunsTheEraseJobAndLeavesTheLogAlone) {
  WindowRig rig(PortState::Absent, PortState::Free);
  TForm1 form(rig.lines);
  rig.chip.LoadCode(std::vector<std::uint8_t>(8192, 0));
  form.Memo1->appendPlainText(QStringLiteral("typed by the user"));
  const QString before = form.Memo1->toPlainText();
  rig.platform.ClearCalls();
  QTest::mouseClick(form.Erase, Qt::LeftButton);
  EXPECT_TRUE(rig.reports.empty());
  EXPECT_EQ(rig.chip.ChipErases(), 1u);
  EXPECT_EQ(rig.chip.Code()[0x1000], 0xFF);
  EXPECT_EQ(rig.Escapes(), EntryChanges + 2 * ChangesPerInstruction + ReleaseChanges);
  EXPECT_EQ(form.Memo1->toPlainText(), before);
}

TEST(Window, AnEraseOnAPortThatCannotBeOpenedShowsTheErrorReport) {
  WindowRig rig(PortState::Absent, PortState::Free);
  TForm1 form(rig.lines);
  rig.platform.Port("COM2").state = PortState::Busy;
  rig.platform.ClearCalls();
  QTest::mouseClick(form.Erase, Qt::LeftButton);
  // The report has the system's reason; the log's status texts never do.
  EXPECT_EQ(rig.reports, std::vector<std::string>{"COM2 nicht bereit: another program holds the simulated port"});
  EXPECT_EQ(rig.Escapes(), 0u);
  EXPECT_FALSE(form.JobRunning());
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

TEST(Window, FlashButtonsListIntoTheViewAndAStatusTextLandsInLine1) {
  WindowRig rig(PortState::Free, PortState::Free);
  TForm1 form(rig.lines);
  ScriptedChooser hex(WriteTempFile("window.hex", Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}), DataRecord(0x0003, {0x12, 0x34}), EndRecord})), {});
  form.SetFileChooser(&hex);
  QTest::mouseClick(form.FlashHex, Qt::LeftButton);
  EXPECT_TRUE(rig.reports.empty()) << rig.reports.front();
  EXPECT_EQ(form.Memo1->toPlainText().toStdString(), "\n0000  02 00 30\n0003  12 34\n0000 ");
  EXPECT_EQ(hex.presets, std::vector<std::string>{"*.hex"});

  ScriptedChooser bin(WriteTempFile("window.bin", std::string(20, '\x5A')), {});
  form.SetFileChooser(&bin);
  QTest::mouseClick(form.FlashBin, Qt::LeftButton);
  EXPECT_EQ(bin.presets, std::vector<std::string>{"*.bin"});
  QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
  EXPECT_EQ(Listing(form.Log()), (std::vector<std::string>{Entries("0000 ", std::vector<std::uint8_t>(16, 0x5A)), "COM1 geöffnet"}));
  EXPECT_EQ(rig.chip.Code()[19], 0x5A);
}

TEST(Window, ClosingDuringAJobWaitsForItsEnd) {
  WindowRig rig(PortState::Absent, PortState::Free);
  TForm1 form(rig.lines);
  form.show();
  bool visibleDuringJob = false;
  ScriptedChooser chooser(WriteTempFile("close.bin", std::string(40, '\x01')), [&] {
    form.close();
    visibleDuringJob = form.isVisible();
  });
  form.SetFileChooser(&chooser);
  QTest::mouseClick(form.FlashBin, Qt::LeftButton);
  EXPECT_TRUE(visibleDuringJob);
  EXPECT_EQ(rig.chip.CodeBytesWritten(), 40u);  // the job ran to its end
  QTest::qWait(50);
  EXPECT_FALSE(form.isVisible());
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
