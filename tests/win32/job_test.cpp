// The window's jobs on the simulator: the job runs on its own thread while the window goes on
// answering, input waits for the job's end, and the listing lands in the EDIT.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Utf16.h"
#include "jobs/FlashJobs.h"
#include "jobs/JobHooks.h"
#include "tests/support/HexRecords.h"
#include "tests/support/GatedChip.h"
#include "tests/win32/WindowRig.h"
#include "ui/win32/WindowText.h"

namespace drelvan::test {
namespace {

// Answers the file question with a fixed name and keeps the presets it was asked with.
class RecordingChooser : public FileChooser {
 public:
  explicit RecordingChooser(std::string name) : name_(std::move(name)) {}
  std::optional<std::string> ChooseFile(const std::string& presetName) override {
    presets.push_back(presetName);
    return name_;
  }
  std::vector<std::string> presets;

 private:
  std::string name_;
};

bool JobOver(TForm1& form) { return !form.Logic().JobRunning(); }

// Clicks a button and handles messages until the job it started has ended.
void ClickAndWaitForTheJob(TForm1& form, HWND button) {
  PostClick(button);
  PumpPending(form);
  ASSERT_TRUE(PumpUntil(form, [&] { return JobOver(form); }));
  PumpPending(form);  // what the job's end released
}

std::string BlinkHex() { return std::string(DRELVAN_SOURCE_DIR) + "/examples/blink/blink.hex"; }

TEST(WindowJobs, EraseErasesTheChipAndLeavesTheLogAlone) {
  WindowRig window;
  TForm1& form = *window.form;
  window.rig.chip.LoadCode(std::vector<std::uint8_t>(8192, 0));
  ::SetWindowTextW(form.Memo1, L"typed by the user\r\n");
  ClickAndWaitForTheJob(form, form.Erase);
  EXPECT_TRUE(window.reports.empty());
  EXPECT_EQ(window.rig.chip.ChipErases(), 1u);
  EXPECT_EQ(window.rig.chip.Code()[0x1000], 0xFF);
  EXPECT_EQ(ViewRows(form.Memo1), (std::vector<std::string>{"typed by the user", ""}));
  EXPECT_EQ(window.rig.platform.OpenHandles(), 0u);
}

TEST(WindowJobs, FlashHexListsTheFileInTheViewAsOnPlainLinesAndShowsItsEnd) {
  // What the job lists on plain lines, from the same start.
  SimRig reference;
  std::vector<std::string> start(149);
  start[0] = "Download ...";
  reference.text.Assign(start);
  FixedChooser file(BlinkHex());
  const FlashResult expected = RunFlashHexJob(reference.com2, reference.log, file);
  ASSERT_GT(expected.bytesWritten, 100u);

  WindowRig window;
  TForm1& form = *window.form;
  RecordingChooser chooser(BlinkHex());
  form.Logic().SetFileChooser(&chooser);
  ClickAndWaitForTheJob(form, form.FlashHex);
  EXPECT_TRUE(window.reports.empty()) << window.reports.front();
  EXPECT_EQ(chooser.presets, std::vector<std::string>{"*.hex"});
  EXPECT_EQ(ViewRows(form.Memo1), reference.text.AllRows());
  EXPECT_EQ(window.rig.chip.Code(), reference.chip.Code());
  // The end of the listing is in sight: the caret stands there.
  DWORD caret = 0;
  ::SendMessageW(form.Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&caret), 0);
  EXPECT_EQ(caret, static_cast<DWORD>(::GetWindowTextLengthW(form.Memo1)));
  EXPECT_GT(::SendMessageW(form.Memo1, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST(WindowJobs, FlashBinListsSixteenToALineAndAStatusTextThenLandsInLine1) {
  WindowRig window({.com1 = PortState::Free});
  TForm1& form = *window.form;
  RecordingChooser chooser(WriteTempFile("window.bin", std::string(20, '\x5A')));
  form.Logic().SetFileChooser(&chooser);
  ClickAndWaitForTheJob(form, form.FlashBin);
  EXPECT_EQ(chooser.presets, std::vector<std::string>{"*.bin"});
  PostClick(form.RadioButton1);
  PumpPending(form);
  EXPECT_EQ(ViewRows(form.Memo1), (std::vector<std::string>{Entries("0000 ", std::vector<std::uint8_t>(16, 0x5A)),
                                                            "COM1 geöffnet", ""}));
  EXPECT_EQ(window.rig.chip.Code()[19], 0x5A);
}

TEST(WindowJobs, ABadFileEndsTheJobWithTheErrorReport) {
  WindowRig window;
  TForm1& form = *window.form;
  const std::string bad = WriteTempFile("bad.hex", Lines({":0300000002000600", EndRecord}));  // checksum wrong
  RecordingChooser chooser(bad);
  form.Logic().SetFileChooser(&chooser);
  ClickAndWaitForTheJob(form, form.FlashHex);
  ASSERT_EQ(window.reports.size(), 1u);
  EXPECT_NE(window.reports[0].find("bad.hex"), std::string::npos) << window.reports[0];
  EXPECT_EQ(window.rig.chip.CodeBytesWritten(), 0u);
  EXPECT_EQ(window.rig.platform.OpenHandles(), 0u);
  // The window carries on: another job runs.
  ClickAndWaitForTheJob(form, form.Erase);
  EXPECT_EQ(window.rig.chip.ChipErases(), 1u);
}

// The dialog's answer is UTF-8, and so is every name inside the program: the file input must
// not hand it to the file system as a name in the system's code page.
TEST(WindowJobs, AFileWhoseNameIsNotAsciiOpens) {
  WindowRig window;
  TForm1& form = *window.form;
  const std::filesystem::path file = std::filesystem::path(TempFolder()) / L"gr\u00FC\u00DFe-\u20AC.bin";
  std::ofstream(file, std::ios::binary) << std::string(3, '\x42');
  RecordingChooser chooser(WideToUtf8(file.wstring()));
  form.Logic().SetFileChooser(&chooser);
  ClickAndWaitForTheJob(form, form.FlashBin);
  EXPECT_TRUE(window.reports.empty()) << window.reports.front();
  EXPECT_EQ(window.rig.chip.CodeBytesWritten(), 3u);
  EXPECT_EQ(::GetACP(), static_cast<UINT>(CP_UTF8));
}

// A flash bin job of 64 bytes, stopped by the gate in the middle of its writes.
struct GatedJob {
  WindowRig window;
  GatedChip gate{window.rig.chip, 2500};
  RecordingChooser chooser{WriteTempFile("gated.bin", std::string(64, '\x33'))};

  GatedJob() {
    window.rig.Com2().device = &gate;
    window.form->Logic().SetFileChooser(&chooser);
  }
  TForm1& Form() { return *window.form; }
  void StartAndWaitForTheGate() {
    PostClick(Form().FlashBin);
    ASSERT_TRUE(PumpUntil(Form(), [&] { return gate.Reached(); }));
    ASSERT_TRUE(Form().Logic().JobRunning());
  }
};

TEST(WindowJobs, TheWindowAnswersItsSystemWhileAJobRuns) {
  GatedJob job;
  job.StartAndWaitForTheGate();
  std::atomic<bool> answered{false};
  std::atomic<bool> asked{false};
  const HWND hwnd = job.Form().Handle();
  std::thread system([&] {
    DWORD_PTR result = 0;
    answered = ::SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &result) != 0;
    asked = true;
  });
  EXPECT_TRUE(PumpUntil(job.Form(), [&] { return asked.load(); }));
  system.join();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(job.Form().Logic().JobRunning());  // the job was still held at the gate
  job.gate.Open();
  EXPECT_TRUE(PumpUntil(job.Form(), [&] { return JobOver(job.Form()); }));
  EXPECT_EQ(job.window.rig.chip.CodeBytesWritten(), 64u);
}

TEST(WindowJobs, ClicksDuringAJobWaitForItsEndAndThenRunInOrder) {
  GatedJob job;
  TForm1& form = job.Form();
  job.StartAndWaitForTheGate();
  PostClick(form.RadioButton1);  // COM1 is absent: "COM1 nicht bereit"
  PostClick(form.Erase);
  // Every click is in the queue: one turn of the loop takes them all, and the job is still held
  // at the gate, so nothing that comes later can change what they did.
  PumpPending(form);
  EXPECT_FALSE(::SendMessageW(form.RadioButton1, BM_GETCHECK, 0, 0) == BST_CHECKED);
  EXPECT_EQ(job.window.rig.chip.ChipErases(), 0u);

  job.gate.Open();
  ASSERT_TRUE(PumpUntil(form, [&] { return JobOver(form); }));
  // The held clicks now run: the port choice first, then the erase job after the flash job.
  ASSERT_TRUE(PumpUntil(form, [&] { return job.window.rig.chip.ChipErases() == 1 && JobOver(form); }));
  EXPECT_EQ(::SendMessageW(form.RadioButton1, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(ViewRows(form.Memo1)[1], "COM1 nicht bereit");
  EXPECT_EQ(job.window.rig.chip.CodeBytesWritten(), 64u);
  EXPECT_EQ(job.window.rig.chip.Code()[0], 0xFF);  // erased after it was written
}

// A close asked for during a job, with the close box (which sends WM_CLOSE) or with Alt+F4 (keys,
// which the window holds back while a job runs, but not the frame's own).
TEST(WindowJobs, ClosingDuringAJobIsTakenAtOnceWaitsForItsEndAndDropsTheHeldClicks) {
  struct Case {
    const char* name;
    void (*close)(TForm1& form);
  };
  const Case cases[] = {
      {"close box", [](TForm1& form) { ::PostMessageW(form.Handle(), WM_CLOSE, 0, 0); }},
      {"Alt+F4",
       [](TForm1&) {
         const LPARAM alt = 1 | (static_cast<LPARAM>(::MapVirtualKeyW(VK_F4, MAPVK_VK_TO_VSC)) << 16) | (1 << 29);
         ::PostMessageW(::GetFocus(), WM_SYSKEYDOWN, VK_F4, alt);
         ::PostMessageW(::GetFocus(), WM_SYSKEYUP, VK_F4, alt | (3LL << 30));
       }},
  };
  for (const Case& c : cases) {
    GatedJob job;
    TForm1& form = job.Form();
    const HWND hwnd = form.Handle();
    job.StartAndWaitForTheGate();
    PostClick(form.Erase);
    EXPECT_EQ(WindowText(hwnd), L"Ombrix Drelvan") << c.name;
    c.close(form);
    // The close was taken: the caption says so, while the job is still held at the gate.
    EXPECT_TRUE(PumpUntil(form, [&] { return WindowText(hwnd) == L"Ombrix Drelvan \u2013 closing when the job ends"; }))
        << c.name;
    EXPECT_TRUE(::IsWindow(hwnd)) << c.name;
    job.gate.Open();
    EXPECT_TRUE(PumpUntil(form, [&] { return !::IsWindow(hwnd); })) << c.name;
    EXPECT_EQ(job.window.rig.chip.CodeBytesWritten(), 64u) << c.name;  // the job ran to its end
    PumpPending(form);
    EXPECT_EQ(job.window.rig.chip.ChipErases(), 0u) << c.name;
  }
}

TEST(WindowJobs, TheSessionsEndStopsARunningJobAtItsNextByteAndClosesWithoutAReport) {
  GatedJob job;
  TForm1& form = job.Form();
  const HWND hwnd = form.Handle();
  job.StartAndWaitForTheGate();
  // The job goes on once the window is in the session's end, waiting for it: the gate is opened
  // by work posted to the window, which only the session end's own message loop runs (the test
  // turns no loop, and sending a message to its own thread's window runs no other).
  form.Post([&job] { job.gate.Open(); });
  EXPECT_EQ(::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), TRUE);
  ::SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
  EXPECT_FALSE(::IsWindow(hwnd));  // gone by the time the handler returned
  EXPECT_LT(job.window.rig.chip.CodeBytesWritten(), 64u);
  EXPECT_GT(job.window.rig.chip.CodeBytesWritten(), 0u);
  EXPECT_TRUE(job.window.reports.empty());
  EXPECT_EQ(job.window.rig.platform.OpenHandles(), 0u);
  const LineLevels released = job.window.rig.Com2().lines;
  EXPECT_FALSE(released.dtr || released.rts || released.brk);
}

TEST(WindowJobs, TheSessionsEndWithoutAJobClosesAtOnce) {
  WindowRig window;
  const HWND hwnd = window.form->Handle();
  ::SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
  EXPECT_FALSE(::IsWindow(hwnd));
}

}  // namespace
}  // namespace drelvan::test
