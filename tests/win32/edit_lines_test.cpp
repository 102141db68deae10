// The progress log's storage in the window's EDIT control, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "base/Utf16.h"
#include "tests/support/LogContract.h"
#include "tests/win32/WindowRig.h"
#include "ui/win32/EditLines.h"
#include "ui/win32/WindowText.h"

namespace drelvan::test {
namespace {

// The log of a window of its own: the contract runs on the very control the window shows.
class WindowLog : public LogStorage {
 public:
  // Each WindowLog builds a whole window of its own, and the methods below forward to that
  // window's LogView, fetched afresh for each call.
  WindowLog() : window_(std::make_unique<WindowRig>()) {}
  std::size_t RowCount() const override { return Lines().RowCount(); }
  std::string RowText(std::size_t row) const override { return Lines().RowText(row); }
  void SetRow(std::size_t row, const std::string& text) override { Lines().SetRow(row, text); }
  void AppendRow(const std::string& text) override { Lines().AppendRow(text); }
  void Reset() override { Lines().Reset(); }

 private:
  LogStorage& Lines() const { return window_->form->LogView(); }
  std::unique_ptr<WindowRig> window_;
};

TEST(EditLines, KeepsTheProgressLogContract) {
  RunLogContract([] { return std::make_unique<WindowLog>(); });
}

TEST(EditLines, RowsAreTheTextsLinesNotTheWrappedScreenRows) {
  WindowRig window;
  EditLines& lines = static_cast<EditLines&>(window.form->LogView());
  const std::string wide(300, 'x');  // several screen rows wide
  lines.Assign({"a", wide, "b"});
  // EM_GETLINECOUNT counts screen rows, so more than 4 for 3 text lines shows that the wide one is
  // wrapped.
  EXPECT_GT(::SendMessageW(window.form->Memo1, EM_GETLINECOUNT, 0, 0), 4);  // the view wraps
  EXPECT_EQ(lines.RowCount(), 3u);
  EXPECT_EQ(lines.RowText(1), wide);
  // Row 2 lies after the wrapped line: counted in screen rows, index 2 would fall inside the x's
  // and the change would land there.
  lines.SetRow(2, "c");
  lines.AppendRow("d");
  EXPECT_EQ(lines.AllRows(), (std::vector<std::string>{"a", wide, "c", "d"}));
  EXPECT_EQ(WindowText(window.form->Memo1), L"a\r\n" + std::wstring(300, L'x') + L"\r\nc\r\nd");
}

TEST(EditLines, ALoneCrOrLfBreaksARowToo) {
  WindowRig window;
  LogStorage& lines = window.form->LogView();
  ::SetWindowTextW(window.form->Memo1, L"a\nb\rc\r\nd");
  EXPECT_EQ(lines.AllRows(), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Only the row's own text may change: the CR before it and the CR LF after it must stay as they
  // were.
  lines.SetRow(2, "X");
  EXPECT_EQ(WindowText(window.form->Memo1), L"a\nb\rX\r\nd");
  // CR LF counts as one break, then LF and CR as one each: three breaks give four empty rows,
  // starting at 0, 2, 3 and 4.
  const std::vector<TextRow> rows = SplitRows(L"\r\n\n\r");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3].start, 4u);
}

TEST(EditLines, TextIsUtf8InTheLogAndUtf16InTheControl) {
  WindowRig window;
  LogStorage& lines = window.form->LogView();
  const std::string text = "COM1 geöffnet, 5 € \xF0\x9D\x84\x9E";  // a character outside the BMP too
  // Reset must leave SetRow a row 0 to write; the expected text has no blank line before or
  // between the rows.
  lines.Reset();
  lines.SetRow(0, text);
  lines.AppendRow("ö");
  EXPECT_EQ(WindowText(window.form->Memo1), L"COM1 ge\u00F6ffnet, 5 \u20AC \U0001D11E\r\n\u00F6");
  EXPECT_EQ(lines.RowText(0), text);
  lines.Assign({"ä", text});
  EXPECT_EQ(lines.AllRows(), (std::vector<std::string>{"ä", text}));
}

TEST(EditLines, ALongListingIsNeverCutShort) {
  WindowRig window;
  LogStorage& lines = window.form->LogView();
  // 2000 rows of 53 characters: far beyond the control's default limit of about 30,000.
  std::vector<std::string> rows(2000, "0000  00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
  // 2000 rows of 53 characters with 1999 CR LF pairs between them make 109,998 characters.
  lines.Assign(rows);
  lines.AppendRow("1F40  01");
  // Lengthens the row just before the appended one, so the text must also be able to grow ahead of
  // its end.
  lines.SetRow(1999, rows[0] + " 00");
  EXPECT_EQ(lines.RowCount(), 2001u);
  EXPECT_EQ(lines.RowText(2000), "1F40  01");
  EXPECT_EQ(lines.RowText(1999), rows[0] + " 00");
}

TEST(EditLines, AChangeLeavesTheUsersCaretAndScrollPositionAlone) {
  WindowRig window;
  const HWND edit = window.form->Memo1;
  LogStorage& lines = window.form->LogView();
  std::vector<std::string> rows(100, "row");
  lines.Assign(rows);
  ::SendMessageW(edit, EM_SETSEL, 12, 14);  // within row 2 ("row\r\n" is 5 characters)
  ::SendMessageW(edit, EM_LINESCROLL, 0, 40);
  const auto firstVisible = ::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  // If the view had not scrolled, an unchanged first line would prove nothing below.
  ASSERT_GT(firstVisible, 0);

  // The selection must move with its text: 12 + 7 = 19 and 14 + 7 = 21.
  lines.SetRow(1, "longer row");  // 7 characters more, before the selection
  DWORD start = 0;
  DWORD end = 0;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 19u);
  EXPECT_EQ(end, 21u);
  EXPECT_EQ(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), firstVisible);
  // A new last row must not pull the view down to it.
  lines.AppendRow("end");
  EXPECT_EQ(::SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), firstVisible);
}

// What the control was told about its redraw, in order.
LRESULT CALLBACK RecordRedraw(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  // Only notes the message; DefSubclassProc still passes it on, so the control's redraw works as
  // usual.
  if (message == WM_SETREDRAW) reinterpret_cast<std::vector<WPARAM>*>(data)->push_back(wParam);
  return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

TEST(EditLines, UpdateHoldsNestAndOnlyTheLastEndRedraws) {
  WindowRig window;
  EditLines& lines = static_cast<EditLines&>(window.form->LogView());
  std::vector<WPARAM> redraws;
  // The subclass keeps a pointer to redraws, which is destroyed before window, so it has to be
  // removed before the test ends.
  ASSERT_TRUE(::SetWindowSubclass(window.form->Memo1, &RecordRedraw, 1, reinterpret_cast<DWORD_PTR>(&redraws)));
  lines.BeginUpdate();
  lines.BeginUpdate();
  lines.SetRow(0, "held");  // a change in between keeps the hold
  lines.EndUpdate();
  // Two begins, a change and one end have sent a single FALSE; the TRUE waits for the outer end.
  EXPECT_EQ(redraws, (std::vector<WPARAM>{FALSE}));
  lines.EndUpdate();
  lines.EndUpdate();  // one too many does nothing
  EXPECT_EQ(redraws, (std::vector<WPARAM>{FALSE, TRUE}));
  lines.SetRow(0, "alone");  // a single change holds the redraw around itself
  EXPECT_EQ(redraws, (std::vector<WPARAM>{FALSE, TRUE, FALSE, TRUE}));
  ::RemoveWindowSubclass(window.form->Memo1, &RecordRedraw, 1);
}

}  // namespace
}  // namespace drelvan::test
