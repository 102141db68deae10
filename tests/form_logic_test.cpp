// What the window decides, for every front end: start-up probe, port choice, the jobs on their
// worker thread, errors, a close during a job. Driven through a front end without widgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "tests/support/HexRecords.h"
#include "tests/support/LineChanges.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/SimRig.h"
#include "ui/FormLogic.h"

namespace drelvan::test {
namespace {

// The window's bench: the ports as the test sets them before the window is built; the logic
// starts the timer itself.
struct Window {
  SimRig rig;
  ScriptedView view;
  FormLogic logic;

  explicit Window(PortState com1 = PortState::Absent, PortState com2 = PortState::Free,
                  FormLogic::Clock now = std::chrono::steady_clock::now)
      : rig({.com1 = com1, .com2 = com2, .startTimer = false}), logic(rig.lines, view, std::move(now)) {
    logic.FillInitialLog();
    logic.FormCreate();
  }
  bool WaitForJob() {
    return view.RunUntil([this] { return !logic.JobRunning(); });
  }
  std::string Line(std::size_t i) { return logic.Log().ReadLine(i); }
};

// The mirror's clock for a job on the virtual bench: each reading is a step later than the one
// before, and (when in step) is taken only once the window has run what the last one asked of
// it, so that a mirror asked for is never still on its way at the next byte. onReading runs
// before each.
struct SteppedClock {
  explicit SteppedClock(std::chrono::milliseconds perReading) : step(perReading) {}
  std::chrono::milliseconds step;
  ScriptedView* view = nullptr;
  std::function<void(int reading)> onReading;
  bool inStep = true;
  int readings = 0;
  std::chrono::steady_clock::time_point now{};

  FormLogic::Clock Reader() {
    return [this] {
      if (inStep) {
        EXPECT_TRUE(view->WaitUntilIdle());
      }
      ++readings;
      if (onReading) onReading(readings);
      return now += step;
    };
  }
};

TEST(FormLogic, StartUpProbesCom2AndFallsBackToCom1) {
  struct Case {
    PortState com1, com2;
    int mark;
    int portNumber;
    const char* status;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {PortState::Absent, PortState::Free, 2, 2, "", {"COM2"}},
      {PortState::Free, PortState::Absent, 1, 1, "COM1 geöffnet", {"COM2", "COM1", "COM1"}},
      {PortState::Absent, PortState::Absent, 1, 2, "COM1 nicht bereit", {"COM2", "COM1", "COM1"}},
  };
  for (const Case& c : cases) {
    Window window(c.com1, c.com2);
    EXPECT_EQ(window.logic.Mark(), c.mark) << c.status;
    EXPECT_EQ(window.view.marksShown, c.mark == 1 ? std::vector<int>{1} : std::vector<int>{}) << c.status;
    EXPECT_EQ(window.logic.PortNumber, c.portNumber) << c.status;
    EXPECT_EQ(window.Line(0), "Download ...");
    EXPECT_EQ(window.Line(1), c.status);
    EXPECT_EQ(window.logic.Log().LineCount(), 148u);
    EXPECT_EQ(window.rig.Opened(), c.opened) << c.status;
    EXPECT_EQ(window.rig.platform.OpenHandles(), 0u);  // nothing held once the window stands
    EXPECT_EQ(window.rig.platform.Calls().back().kind, PlatformCall::Kind::Close);
    EXPECT_NE(window.rig.lines.TimerOrigin(), 0);  // the timer is started last
  }
}

TEST(FormLogic, PortSelectionFollowsTheStateTable) {
  struct Case {
    int markBefore;
    bool com1Present, com2Present;
    int checked;  // the radio button the user checks
    int markAfter;
    int portNumberAfter;
    const char* status;
  };
  const Case cases[] = {
      {2, true, true, 1, 1, 1, "COM1 geöffnet"},
      {2, false, true, 1, 1, 2, "COM1 nicht bereit"},
      {1, true, true, 2, 2, 2, "COM2 geöffnet"},
      {1, true, false, 2, 2, 1, "COM2 nicht bereit"},
      {2, true, true, 2, 2, 2, ""},  // already checked: nothing runs
      {1, false, true, 1, 1, 2, ""},
  };
  for (const Case& c : cases) {
    Window window(PortState::Free, PortState::Free);
    if (c.markBefore == 1) window.logic.RadioButtonChecked(1);
    window.rig.platform.Port("COM1").state = c.com1Present ? PortState::Free : PortState::Absent;
    window.rig.platform.Port("COM2").state = c.com2Present ? PortState::Free : PortState::Absent;
    if (c.markBefore == 1 && !c.com1Present) window.logic.PortNumber = 2;  // as a failed probe leaves it
    window.logic.Log().ReplaceLine(1, "");
    window.rig.platform.ClearCalls();
    window.view.linesShown.clear();
    window.logic.RadioButtonChecked(c.checked);
    EXPECT_EQ(window.logic.Mark(), c.markAfter) << c.status;
    EXPECT_EQ(window.logic.PortNumber, c.portNumberAfter) << c.status;
    EXPECT_EQ(window.Line(1), c.status);
    // A status text is brought into sight, wherever the view stood.
    EXPECT_EQ(window.view.linesShown, *c.status ? std::vector<std::size_t>{1} : std::vector<std::size_t>{}) << c.status;
    EXPECT_EQ(window.rig.Opened().size(), *c.status ? 1u : 0u);
    EXPECT_EQ(window.rig.platform.OpenHandles(), 0u);
  }
}

TEST(FormLogic, EraseRunsWithInputHeldAndLeavesTheLogAlone) {
  Window window;
  window.rig.chip.LoadCode(std::vector<std::uint8_t>(8192, 0));
  window.view.log.AppendRow("typed by the user");
  const auto before = window.view.log.Rows();
  window.rig.platform.ClearCalls();
  window.logic.EraseClick();
  EXPECT_TRUE(window.logic.JobRunning());
  ASSERT_TRUE(window.WaitForJob());
  EXPECT_TRUE(window.view.reports.empty());
  EXPECT_EQ(window.rig.chip.ChipErases(), 1u);
  EXPECT_EQ(window.rig.chip.Code()[0x1000], 0xFF);
  EXPECT_EQ(window.rig.AllEscapes().size(), EntryChanges + 2 * ChangesPerInstruction + ReleaseChanges);
  EXPECT_EQ(window.view.log.Rows(), before);
  EXPECT_EQ(window.view.events, (std::vector<std::string>{"hold", "release"}));
}

TEST(FormLogic, AJobThatFailsIsOverBeforeItsErrorIsShown) {
  Window window;
  window.rig.platform.Port("COM2").state = PortState::Busy;
  bool runningDuringReport = true;
  window.view.onReport = [&](const std::string&) { runningDuringReport = window.logic.JobRunning(); };
  window.logic.EraseClick();
  ASSERT_TRUE(window.WaitForJob());
  EXPECT_EQ(window.view.reports, std::vector<std::string>{"COM2 not ready: another program holds the simulated port"});
  EXPECT_EQ(window.Line(1), "COM2 nicht bereit");  // the window's own words, in its status text
  EXPECT_FALSE(runningDuringReport);
  EXPECT_TRUE(window.rig.AllEscapes().empty());
  EXPECT_EQ(window.view.events, (std::vector<std::string>{"hold", "report", "release"}));
}

TEST(FormLogic, FlashJobsAskForTheirFileWhileHoldingThePortAndListIntoTheView) {
  Window window(PortState::Free, PortState::Free);
  std::size_t handlesWhileAsked = 0;
  window.view.whileAsked = [&] { handlesWhileAsked = window.rig.platform.OpenHandles(); };
  window.view.file = WriteTempFile("window.hex", Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}),
                                                        DataRecord(0x0003, {0x12, 0x34}), EndRecord}));
  window.logic.FlashHexClick();
  ASSERT_TRUE(window.WaitForJob());
  EXPECT_TRUE(window.view.reports.empty()) << window.view.reports.front();
  EXPECT_EQ(window.view.presets, std::vector<std::string>{"*.hex"});
  EXPECT_EQ(handlesWhileAsked, 1u);  // the port is opened first, then the file is asked for
  EXPECT_EQ(window.view.log.Rows(), (std::vector<std::string>{"", "0000  02 00 30", "0003  12 34", "0000 "}));
  EXPECT_EQ(window.view.events.back(), "release");
  EXPECT_NE(std::find(window.view.events.begin(), window.view.events.end(), "end shown"), window.view.events.end());

  window.view.file = WriteTempFile("window.bin", std::string(20, '\x5A'));
  window.logic.FlashBinClick();
  ASSERT_TRUE(window.WaitForJob());
  EXPECT_EQ(window.view.presets, (std::vector<std::string>{"*.hex", "*.bin"}));
  window.logic.RadioButtonChecked(1);
  EXPECT_EQ(Listing(window.logic.Log()),
            (std::vector<std::string>{Entries("0000 ", std::vector<std::uint8_t>(16, 0x5A)), "COM1 geöffnet"}));
  EXPECT_EQ(window.rig.chip.Code()[19], 0x5A);
}

TEST(FormLogic, ACancelledDialogDoesNothingAndABadFileIsReported) {
  Window window;
  window.view.file.reset();
  window.logic.FlashHexClick();
  ASSERT_TRUE(window.WaitForJob());
  EXPECT_TRUE(window.view.reports.empty());
  EXPECT_TRUE(window.rig.AllEscapes().empty());
  EXPECT_EQ(window.Line(0), "Download ...");

  window.view.file = WriteTempFile("bad.hex", ":0100000055AB\r\n:00000001FF\r\n");
  window.logic.FlashHexClick();
  ASSERT_TRUE(window.WaitForJob());
  EXPECT_EQ(window.view.reports, std::vector<std::string>{"bad.hex, line 1: the checksum is AB; the record's bytes need AA"});
  EXPECT_TRUE(window.rig.AllEscapes().empty());
  EXPECT_EQ(window.Line(0), "Download ...");
}

// A mirror at most once a frame (1/20 s) on the clock the window was given, and none while the
// one asked for before is still on its way: the view keeps up with the job without being
// flooded, and holds the whole listing when the job is over.
TEST(FormLogic, TheListingReachesTheViewAtMostOnceAFrameWhileTheJobRuns) {
  struct Case {
    const char* name;
    std::chrono::milliseconds perByte;
    int mirrorsAsked;  // for 48 bytes
  };
  const Case cases[] = {
      {"a frame per byte", std::chrono::milliseconds(50), 48},
      {"just under a frame per byte: every other one", std::chrono::milliseconds(49), 24},
      {"a fifth of a frame per byte: every fifth", std::chrono::milliseconds(10), 9},
      {"a clock that stands still: only at the end", std::chrono::milliseconds(0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppedClock clock(c.perByte);
    Window window(PortState::Absent, PortState::Free, clock.Reader());
    clock.view = &window.view;
    window.view.file = WriteTempFile("live.bin", std::string(48, '\x33'));
    window.logic.FlashBinClick();
    int mirrorsWhileRunning = 0;
    ASSERT_TRUE(window.view.RunUntil([&] {
      if (window.logic.JobRunning()) mirrorsWhileRunning = window.view.mirrors;
      return !window.logic.JobRunning();
    }));
    EXPECT_EQ(clock.readings, 48);  // one per byte listed
    EXPECT_EQ(window.view.posts - 2, c.mirrorsAsked);  // besides the file question and the job's end
    // A mirror that finds no line changed since the one before leaves the view alone.
    EXPECT_EQ(mirrorsWhileRunning > 0, c.mirrorsAsked > 0) << mirrorsWhileRunning;
    EXPECT_EQ(Listing(window.logic.Log()),
              (std::vector<std::string>{Entries("0000 ", std::vector<std::uint8_t>(16, 0x33)),
                                        Entries("0010 ", std::vector<std::uint8_t>(16, 0x33)),
                                        Entries("0020 ", std::vector<std::uint8_t>(16, 0x33)), "0030 "}));
  }
}

// A message loop held up (a long repaint, a modal box elsewhere) gets one mirror to catch up
// with, however many frames pass meanwhile: not one per frame, queued behind each other.
TEST(FormLogic, AMirrorStillOnItsWayIsNotAskedForAgain) {
  SteppedClock clock(std::chrono::milliseconds(50));  // every byte a frame after the one before
  clock.inStep = false;
  Window window(PortState::Absent, PortState::Free, clock.Reader());
  clock.view = &window.view;
  // From the first byte on, the loop is held until the job has posted its end: the file
  // question, this hold, one mirror and the job's end.
  constexpr int postsOfTheJob = 4;
  clock.onReading = [&](int reading) {
    if (reading == 1) window.view.Post([&] { EXPECT_TRUE(window.view.WaitForPosts(postsOfTheJob)); });
  };
  window.view.file = WriteTempFile("held.bin", std::string(48, '\x55'));
  window.logic.FlashBinClick();
  ASSERT_TRUE(window.WaitForJob());
  EXPECT_EQ(clock.readings, 48);
  EXPECT_EQ(window.view.posts, postsOfTheJob);
  EXPECT_EQ(Listing(window.logic.Log()),
            (std::vector<std::string>{Entries("0000 ", std::vector<std::uint8_t>(16, 0x55)),
                                      Entries("0010 ", std::vector<std::uint8_t>(16, 0x55)),
                                      Entries("0020 ", std::vector<std::uint8_t>(16, 0x55)), "0030 "}));
}

TEST(FormLogic, AClosingWindowSaysSoWaitsForTheJobAndThenCloses) {
  Window window;
  window.view.file = WriteTempFile("close.bin", std::string(40, '\x01'));
  EXPECT_TRUE(window.logic.CloseRequested());  // no job: closes at once, nothing to say
  EXPECT_TRUE(window.view.captions.empty());
  bool mayCloseDuringJob = true;
  std::vector<std::string> captionsWhileAsked;
  window.view.whileAsked = [&] {
    const bool first = window.logic.CloseRequested();
    const bool again = window.logic.CloseRequested();  // asked twice: said once
    mayCloseDuringJob = first || again;
    captionsWhileAsked = window.view.captions;
  };
  window.logic.FlashBinClick();
  ASSERT_TRUE(window.WaitForJob());
  EXPECT_FALSE(mayCloseDuringJob);
  EXPECT_EQ(captionsWhileAsked, std::vector<std::string>{"Ombrix Drelvan – closing when the job ends"});
  EXPECT_EQ(window.view.captions, captionsWhileAsked);  // nothing restored: the window goes
  EXPECT_EQ(window.rig.chip.CodeBytesWritten(), 40u);  // the job ran to its end
  EXPECT_EQ(window.view.events, (std::vector<std::string>{"hold", "end shown", "discard", "release", "close"}));
  EXPECT_TRUE(window.logic.CloseRequested());
}

TEST(FormLogic, AnEndFromOutsideStopsTheJobAfterItsByteAndClosesWithoutAReport) {
  SteppedClock clock(std::chrono::milliseconds(50));
  Window window(PortState::Absent, PortState::Free, clock.Reader());
  clock.view = &window.view;
  // The end comes through the message loop once the third byte is listed, while the job's
  // thread waits for it there.
  bool endAsked = false;
  clock.onReading = [&](int reading) {
    if (reading != 3) return;
    window.view.Post([&] { endAsked = !window.logic.EndRequested(); });
    EXPECT_TRUE(window.view.WaitUntilIdle());
  };
  window.view.file = WriteTempFile("end.bin", std::string(48, '\x44'));
  window.logic.FlashBinClick();
  ASSERT_TRUE(window.WaitForJob());
  ASSERT_TRUE(endAsked);
  EXPECT_EQ(window.view.captions, std::vector<std::string>{ClosingCaption});
  EXPECT_TRUE(window.view.reports.empty());
  EXPECT_EQ(window.view.events.back(), "close");
  // The third byte was done when the end was asked for; the fourth may have begun and is then
  // finished: a byte is never left half written.
  const std::size_t written = window.rig.chip.CodeBytesWritten();
  EXPECT_GE(written, 3u);
  EXPECT_LE(written, 4u);
  EXPECT_TRUE(window.rig.chip.Violations().empty());
  EXPECT_EQ(window.rig.Com2().lines, LineLevels{});  // released
  EXPECT_EQ(window.rig.platform.OpenHandles(), 0u);
  EXPECT_FALSE(window.rig.lines.InterruptRequested());  // the next job starts afresh
}

}  // namespace
}  // namespace drelvan::test
