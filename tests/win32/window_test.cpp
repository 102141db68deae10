// The Win32 window under Wine, driven through its message queue as a user would drive it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/Utf16.h"
#include "jobs/JobHooks.h"
#include "tests/support/HexRecords.h"
#include "tests/win32/WindowRig.h"
#include "ui/win32/EditLines.h"
#include "ui/win32/Layout.h"
#include "ui/win32/MessageLoop.h"
#include "ui/win32/WindowText.h"

namespace drelvan::test {
namespace {

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  return name;
}

RECT ClientPlace(HWND control) {
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

LONG_PTR Style(HWND hwnd) { return ::GetWindowLongPtrW(hwnd, GWL_STYLE); }

bool Checked(HWND radio) { return ::SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The controls the tab key visits from FlashHex on, once round.
std::vector<HWND> TabCycle(TForm1& form) {
  std::vector<HWND> visited{form.FlashHex};
  for (HWND at = ::GetNextDlgTabItem(form.Handle(), form.FlashHex, FALSE); at != form.FlashHex && visited.size() < 10;
       at = ::GetNextDlgTabItem(form.Handle(), at, FALSE)) {
    visited.push_back(at);
  }
  return visited;
}

TEST(Window, HasTheCaptionPlaceAndColourOfTheDesign) {
  WindowRig window;
  const HWND hwnd = window.form->Handle();
  EXPECT_EQ(WindowText(hwnd), L"Ombrix Drelvan");
  EXPECT_EQ(ClassOf(hwnd), L"TForm1");
  RECT frame{};
  ::GetWindowRect(hwnd, &frame);
  EXPECT_EQ(frame.left, 205);
  EXPECT_EQ(frame.top, 129);
  EXPECT_EQ(frame.right - frame.left, 492);
  EXPECT_EQ(frame.bottom - frame.top, 308);
  EXPECT_EQ(Style(hwnd) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);  // resizable, no menu
  EXPECT_EQ(::GetMenu(hwnd), nullptr);
  EXPECT_EQ(::GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
}

TEST(Window, HasTheControlsInTheirPlacesWithTheirCaptions) {
  WindowRig window;
  TForm1& form = *window.form;
  struct Expected {
    HWND control;
    int id;
    const wchar_t* windowClass;
    const wchar_t* caption;
    RECT place;
  };
  const Expected controls[] = {
      {form.FlashHex, FlashHexId, L"Button", L"Flash hex", {16, 232, 16 + 89, 232 + 25}},
      {form.Memo1, Memo1Id, L"Edit", nullptr, {16, 16, 16 + 449, 16 + 209}},
      {form.RadioButton1, RadioButton1Id, L"Button", L"COM1", {336, 240, 336 + 73, 240 + 17}},
      {form.RadioButton2, RadioButton2Id, L"Button", L"COM2", {392, 240, 392 + 57, 240 + 17}},
      {form.Erase, EraseId, L"Button", L"Erase", {224, 232, 224 + 89, 232 + 25}},
      {form.FlashBin, FlashBinId, L"Button", L"Flash bin", {120, 232, 120 + 89, 232 + 25}},
  };
  for (const auto& c : controls) {
    ASSERT_NE(c.control, nullptr) << c.id;
    EXPECT_EQ(::GetDlgCtrlID(c.control), c.id);
    EXPECT_EQ(::GetParent(c.control), form.Handle());
    EXPECT_EQ(_wcsicmp(ClassOf(c.control).c_str(), c.windowClass), 0) << c.id;
    if (c.caption != nullptr) {
      EXPECT_EQ(WindowText(c.control), c.caption);
    }
    const RECT place = ClientPlace(c.control);
    EXPECT_EQ(place.left, c.place.left) << c.id;
    EXPECT_EQ(place.top, c.place.top) << c.id;
    EXPECT_EQ(place.right, c.place.right) << c.id;
    EXPECT_EQ(place.bottom, c.place.bottom) << c.id;
  }
  // Push buttons, none of them the default button (nor framed as it before one has the focus);
  // radio buttons that check themselves.
  for (HWND button : {form.FlashHex, form.FlashBin, form.Erase}) EXPECT_EQ(Style(button) & BS_TYPEMASK, BS_PUSHBUTTON);
  for (HWND radio : {form.RadioButton1, form.RadioButton2}) EXPECT_EQ(Style(radio) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
  // The log wraps its words and has no scroll bars.
  const LONG_PTR memo = Style(form.Memo1);
  EXPECT_TRUE(memo & ES_MULTILINE);
  EXPECT_TRUE(memo & ES_WANTRETURN);
  EXPECT_FALSE(memo & (ES_AUTOHSCROLL | WS_HSCROLL | WS_VSCROLL | ES_READONLY));
  EXPECT_TRUE(Checked(form.RadioButton2));
  EXPECT_FALSE(Checked(form.RadioButton1));
}

TEST(Window, TheLogHasAFixedPitchFontOfElevenPixelsAndTheButtonsTheGuiFont) {
  WindowRig window;
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(window.form->Memo1, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  const HDC dc = ::GetDC(window.form->Memo1);
  const HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  wchar_t face[LF_FACESIZE] = {};
  ::GetTextFaceW(dc, LF_FACESIZE, face);
  ::SelectObject(dc, old);
  ::ReleaseDC(window.form->Memo1, dc);
  EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, 11) << face;
  EXPECT_FALSE(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) << face;  // the bit set means variable pitch

  LOGFONTW gui{};
  LOGFONTW stock{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(window.form->Erase, WM_GETFONT, 0, 0)), sizeof gui, &gui);
  ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof stock, &stock);
  EXPECT_STREQ(gui.lfFaceName, stock.lfFaceName);
  EXPECT_EQ(gui.lfHeight, stock.lfHeight);  // at 96 dpi, as the system's
}

TEST(Window, TabVisitsFlashHexTheLogTheCheckedRadioEraseAndFlashBin) {
  WindowRig window;
  TForm1& form = *window.form;
  EXPECT_EQ(TabCycle(form), (std::vector<HWND>{form.FlashHex, form.Memo1, form.RadioButton2, form.Erase, form.FlashBin}));
  form.ShowMark(1);  // the stop moves with the check
  EXPECT_EQ(TabCycle(form), (std::vector<HWND>{form.FlashHex, form.Memo1, form.RadioButton1, form.Erase, form.FlashBin}));
  EXPECT_TRUE(Style(form.RadioButton1) & WS_TABSTOP);
  EXPECT_FALSE(Style(form.RadioButton2) & WS_TABSTOP);
}

TEST(Window, TheTabKeyMovesTheFocusInTabOrderAlsoOutOfTheLog) {
  WindowRig window;
  TForm1& form = *window.form;
  form.Show(SW_SHOWNORMAL);
  PumpPending(form);
  ::SetFocus(form.FlashHex);
  std::vector<HWND> visited{::GetFocus()};
  ::SendMessageW(form.Memo1, EM_SETSEL, 3, 3);
  for (int i = 0; i < 5; ++i) {
    PostKey(::GetFocus(), VK_TAB);
    PumpPending(form);
    visited.push_back(::GetFocus());
    if (::GetFocus() == form.Memo1) {
      // The caret stays where it was: a key typed now must not replace the whole log.
      DWORD start = 0;
      DWORD end = 0;
      ::SendMessageW(form.Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 3u);
      EXPECT_EQ(end, 3u);
    }
  }
  EXPECT_EQ(visited, (std::vector<HWND>{form.FlashHex, form.Memo1, form.RadioButton2, form.Erase, form.FlashBin,
                                        form.FlashHex}));
  EXPECT_EQ(WindowText(form.Memo1).find(L'\t'), std::wstring::npos);  // the log took no tab character
}

// The push buttons that show the default frame.
std::vector<HWND> Framed(TForm1& form) {
  std::vector<HWND> framed;
  for (HWND button : {form.FlashHex, form.FlashBin, form.Erase}) {
    if ((Style(button) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) framed.push_back(button);
  }
  return framed;
}

// Cancels every file question and keeps what it was preset to: which flash job asked.
class CancellingChooser : public FileChooser {
 public:
  std::optional<std::string> ChooseFile(const std::string& presetName) override {
    presets.push_back(presetName);
    return std::nullopt;
  }
  std::vector<std::string> presets;
};

// As in a dialog: the frame is on the push button that Enter would press, which is the one that
// has the focus; on no button while the focus is elsewhere, since the window has no default
// button. However the focus got there: Tab, a click, the window's own choice.
TEST(Window, TheDefaultFrameIsOnTheButtonThatEnterPresses) {
  using Control = HWND TForm1::*;
  struct Step {
    bool tab;       // Tab, or else
    Control click;  // a click on this control
  };
  struct Case {
    const char* name;
    Control focusFirst;  // nullptr: the window itself, which hands it on
    std::vector<Step> steps;
    Control framed;           // nullptr: no button
    const char* enterStarts;  // the flash job's pattern, "erase", or "" for nothing
  };
  const Step tab{true, nullptr};
  const auto click = [](Control control) { return Step{false, control}; };
  const Case cases[] = {
      {"the window given the focus", nullptr, {}, &TForm1::FlashHex, "*.hex"},
      {"Tab onto Flash hex, click Flash bin", &TForm1::FlashBin, {tab, click(&TForm1::FlashBin)}, &TForm1::FlashBin,
       "*.bin"},
      {"Tab onto Flash hex, click COM1", &TForm1::FlashBin, {tab, click(&TForm1::RadioButton1)}, nullptr, ""},
      {"Tab onto Erase, click the log", &TForm1::RadioButton2, {tab, click(&TForm1::Memo1)}, nullptr, ""},
      {"click Erase, Tab onto Flash bin", &TForm1::FlashHex, {click(&TForm1::Erase), tab}, &TForm1::FlashBin, "*.bin"},
      {"the focus put on Erase", &TForm1::Erase, {}, &TForm1::Erase, "erase"},
  };
  for (const Case& c : cases) {
    WindowRig window({.com1 = PortState::Absent, .com2 = PortState::Free});
    TForm1& form = *window.form;
    CancellingChooser chooser;
    form.Logic().SetFileChooser(&chooser);
    ::SetFocus(c.focusFirst ? form.*c.focusFirst : form.Handle());
    PumpPending(form);
    for (const Step& step : c.steps) {
      if (step.tab) {
        PostKey(::GetFocus(), VK_TAB);
      } else {
        PostClick(form.*step.click);
      }
      PumpPending(form);
      ASSERT_TRUE(PumpUntil(form, [&] { return !form.Logic().JobRunning(); })) << c.name;  // a click's job
    }
    EXPECT_EQ(Framed(form), c.framed ? std::vector<HWND>{form.*c.framed} : std::vector<HWND>{}) << c.name;

    chooser.presets.clear();
    const auto erases = window.rig.chip.ChipErases();
    PostKey(::GetFocus(), VK_RETURN);
    PumpPending(form);
    ASSERT_TRUE(PumpUntil(form, [&] { return !form.Logic().JobRunning(); })) << c.name;
    std::string started = chooser.presets.empty() ? "" : chooser.presets.front();
    if (window.rig.chip.ChipErases() > erases) started += "erase";
    EXPECT_EQ(started, c.enterStarts) << c.name;
  }
}

TEST(Window, ShowMarkChecksOneRadioButtonAndRunsNoHandler) {
  WindowRig window;
  TForm1& form = *window.form;
  const auto opened = window.rig.Opened().size();
  form.ShowMark(1);
  PumpPending(form);
  EXPECT_TRUE(Checked(form.RadioButton1));
  EXPECT_FALSE(Checked(form.RadioButton2));
  form.ShowMark(2);
  PumpPending(form);
  EXPECT_TRUE(Checked(form.RadioButton2));
  EXPECT_FALSE(Checked(form.RadioButton1));
  EXPECT_EQ(window.rig.Opened().size(), opened);  // no probe ran
  EXPECT_EQ(form.Logic().Mark(), 2);
}

TEST(Window, AClickWhereTheRadioButtonsOverlapIsCom2s) {
  WindowRig window;
  TForm1& form = *window.form;
  form.Show(SW_SHOWNORMAL);
  PumpPending(form);
  // Client x 400 lies inside both: RadioButton1 reaches to 409, RadioButton2 starts at 392.
  POINT shared{400, 248};
  ::ClientToScreen(form.Handle(), &shared);
  EXPECT_EQ(::WindowFromPoint(shared), form.RadioButton2);
  POINT own{350, 248};
  ::ClientToScreen(form.Handle(), &own);
  EXPECT_EQ(::WindowFromPoint(own), form.RadioButton1);
}

TEST(Window, AtAnotherDpiTheLayoutAndFontsScaleAndTheOverlapStaysCom2s) {
  WindowRig window;
  TForm1& form = *window.form;
  form.Show(SW_SHOWNORMAL);
  PumpPending(form);
  // What the system sends when the window moves to a monitor at 150 %.
  RECT suggested{205, 129, 205 + 738, 129 + 462};
  ::SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  PumpPending(form);
  RECT frame{};
  ::GetWindowRect(form.Handle(), &frame);
  EXPECT_EQ(frame.right - frame.left, 738);
  EXPECT_EQ(frame.bottom - frame.top, 462);
  const RECT memo = ClientPlace(form.Memo1);
  EXPECT_EQ(memo.left, 24);
  EXPECT_EQ(memo.top, 24);
  EXPECT_EQ(memo.right - memo.left, 674);  // 449 * 1.5, rounded
  EXPECT_EQ(memo.bottom - memo.top, 314);
  const RECT radio = ClientPlace(form.RadioButton2);
  EXPECT_EQ(radio.left, 588);
  EXPECT_EQ(radio.top, 360);

  const auto font = reinterpret_cast<HFONT>(::SendMessageW(form.Memo1, WM_GETFONT, 0, 0));
  LOGFONTW log{};
  ::GetObjectW(font, sizeof log, &log);
  EXPECT_EQ(log.lfHeight, -17);  // 11 px at 96 dpi

  POINT shared{600, 372};  // inside both radio buttons' areas
  ::ClientToScreen(form.Handle(), &shared);
  EXPECT_EQ(::WindowFromPoint(shared), form.RadioButton2);
}

// Whether a row of the log (a line of its text, however many screen rows it wraps into) starts
// on a screen row that stands wholly inside the view.
bool RowInSight(HWND edit, std::size_t row) {
  const auto rows = SplitRows(WindowText(edit));
  if (row >= rows.size()) return false;
  const LRESULT at = ::SendMessageW(edit, EM_POSFROMCHAR, rows[row].start, 0);
  const int top = static_cast<short>(HIWORD(at));
  RECT area{};
  ::SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  const HDC dc = ::GetDC(edit);
  const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(edit, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(edit, dc);
  return top >= area.top && top + metrics.tmHeight <= area.bottom;
}

struct ProbeCase {
  const char* name;
  PortState com1;
  PortState com2;
  int mark;
  int portNumber;
  const char* row1;
};

TEST(Window, StartUpProbeShowsItsOutcomeInTheMarkAndTheLog) {
  const ProbeCase cases[] = {
      {"COM2 present", PortState::Absent, PortState::Free, 2, 2, ""},
      {"COM2 absent, COM1 present", PortState::Free, PortState::Absent, 1, 1, "COM1 geöffnet"},
      {"neither", PortState::Absent, PortState::Absent, 1, 2, "COM1 nicht bereit"},
  };
  for (const auto& c : cases) {
    WindowRig window({.com1 = c.com1, .com2 = c.com2});
    TForm1& form = *window.form;
    PumpPending(form);
    EXPECT_EQ(Checked(form.RadioButton1), c.mark == 1) << c.name;
    EXPECT_EQ(Checked(form.RadioButton2), c.mark == 2) << c.name;
    EXPECT_EQ(form.Logic().PortNumber, c.portNumber) << c.name;
    const auto rows = ViewRows(form.Memo1);
    ASSERT_EQ(rows.size(), 149u) << c.name;
    EXPECT_EQ(rows[0], "Download ...") << c.name;
    EXPECT_EQ(rows[1], c.row1) << c.name;
    EXPECT_TRUE(RowInSight(form.Memo1, 0)) << c.name;  // a status text or not, the log starts at its top
    EXPECT_EQ(window.rig.platform.OpenHandles(), 0u) << c.name;
  }
}

TEST(Window, AUserClickOnARadioButtonProbesItsPortOnlyWhenItChangesTheMark) {
  WindowRig window({.com1 = PortState::Absent, .com2 = PortState::Free});
  TForm1& form = *window.form;
  const auto opened = window.rig.Opened().size();
  PostClick(form.RadioButton1);
  PumpPending(form);
  EXPECT_TRUE(Checked(form.RadioButton1));
  EXPECT_FALSE(Checked(form.RadioButton2));
  EXPECT_EQ(ViewRows(form.Memo1)[1], "COM1 nicht bereit");
  EXPECT_EQ(form.Logic().PortNumber, 2);
  EXPECT_EQ(window.rig.Opened().size(), opened + 1);

  PostClick(form.RadioButton1);  // already checked: nothing
  PumpPending(form);
  EXPECT_EQ(window.rig.Opened().size(), opened + 1);

  // The arrow key within the group checks COM2, as a click would.
  ::SetFocus(form.RadioButton1);
  PostKey(form.RadioButton1, VK_RIGHT);
  PumpPending(form);
  EXPECT_TRUE(Checked(form.RadioButton2));
  EXPECT_EQ(::GetFocus(), form.RadioButton2);
  EXPECT_EQ(ViewRows(form.Memo1)[1], "COM2 geöffnet");
  EXPECT_EQ(window.rig.Opened().size(), opened + 2);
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
    WindowRig window({.com1 = c.com1, .com2 = PortState::Free});
    TForm1& form = *window.form;
    std::vector<std::string> listing(301, Entries("0000 ", Counting(16)));
    listing[0] = c.line0;
    form.LogView().Assign(listing);
    form.ShowLogEnd();  // as the end of a job leaves it
    PumpPending(form);
    ASSERT_FALSE(RowInSight(form.Memo1, 1));
    PostClick(form.RadioButton1);
    PumpPending(form);
    EXPECT_EQ(ViewRows(form.Memo1)[1], c.status);
    EXPECT_TRUE(RowInSight(form.Memo1, 1)) << c.status << c.line0.size();
    if (c.line0.empty()) {
      EXPECT_TRUE(RowInSight(form.Memo1, 0));  // and what stands above it
    }
  }
}

TEST(Window, WorkPostedFromAnyThreadRunsOnTheWindowsThreadInOrder) {
  WindowRig window;
  TForm1& form = *window.form;
  const DWORD gui = ::GetCurrentThreadId();
  std::vector<int> ran;
  std::atomic<bool> elsewhere{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 2; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        form.Post([&, t, i] {
          elsewhere = elsewhere || ::GetCurrentThreadId() != gui;
          ran.push_back(t * 1000 + i);
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(PumpUntil(form, [&] { return ran.size() == 400; }));
  EXPECT_FALSE(elsewhere);
  // Each thread's items in the order it posted them.
  for (int t = 0; t < 2; ++t) {
    int last = -1;
    for (const int item : ran) {
      if (item / 1000 != t) continue;
      EXPECT_EQ(item % 1000, last + 1);
      last = item % 1000;
    }
  }
}

TEST(Window, HeldInputWaitsForTheReleaseWhileOtherWindowsStillGetTheirs) {
  WindowRig window;
  TForm1& form = *window.form;
  // Another top-level window of the thread, as a dialog would be.
  const HWND other = ::CreateWindowExW(0, L"BUTTON", L"other", WS_POPUP | BS_PUSHBUTTON, 0, 0, 80, 30, nullptr,
                                       nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  form.HoldInput(true);
  PostKey(form.Memo1, 'A');
  PostClick(other);
  PumpPending(form);
  EXPECT_EQ(::SendMessageW(other, BM_GETSTATE, 0, 0) & BST_FOCUS, BST_FOCUS);  // the click reached it
  const auto before = ViewRows(form.Memo1);
  EXPECT_EQ(before[0], "Download ...");
  form.HoldInput(false);
  PumpPending(form);
  EXPECT_EQ(ViewRows(form.Memo1)[0].size(), before[0].size() + 1);  // the key arrived after all

  form.HoldInput(true);
  PostKey(form.Memo1, 'B');
  PumpPending(form);
  form.DiscardHeldInput();
  form.HoldInput(false);
  PumpPending(form);
  EXPECT_EQ(ViewRows(form.Memo1)[0].size(), before[0].size() + 1);  // dropped
  ::DestroyWindow(other);
}

TEST(Window, KeysHeldAfterAHeldClickGoWhereTheClickPutTheFocus) {
  WindowRig window;
  TForm1& form = *window.form;
  ::SetFocus(form.FlashHex);
  const std::size_t before = WindowText(form.Memo1).size();
  // During a job: a click into the log, then a key, which the system addresses to the control
  // that still has the focus, the button.
  form.HoldInput(true);
  PostClick(form.Memo1);
  PostKey(form.FlashHex, 'Q');
  PumpPending(form);
  EXPECT_EQ(::GetFocus(), form.FlashHex);
  form.HoldInput(false);
  PumpPending(form);
  EXPECT_EQ(::GetFocus(), form.Memo1);
  EXPECT_EQ(WindowText(form.Memo1).size(), before + 1);  // typed into the log, as without the hold
}

TEST(Window, TheMessageLoopEndsWhenTheWindowIsClosed) {
  WindowRig window;
  TForm1& form = *window.form;
  form.Show(SW_SHOWNORMAL);
  ::PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(RunMessageLoop(form), 0);
  EXPECT_EQ(form.Handle(), nullptr);
}

TEST(Window, ShowLogEndPutsTheCaretAtTheEndAndScrollsItIntoSight) {
  WindowRig window;
  TForm1& form = *window.form;
  form.LogView().Assign(std::vector<std::string>(300, "0000  00 11 22"));
  EXPECT_EQ(::SendMessageW(form.Memo1, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  form.ShowLogEnd();
  DWORD start = 0;
  DWORD end = 0;
  ::SendMessageW(form.Memo1, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, static_cast<DWORD>(::GetWindowTextLengthW(form.Memo1)));
  EXPECT_EQ(end, start);
  EXPECT_GT(::SendMessageW(form.Memo1, EM_GETFIRSTVISIBLELINE, 0, 0), 250);
}

}  // namespace
}  // namespace drelvan::test
