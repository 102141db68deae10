#include "ui/win32/EditLines.h"

#include <algorithm>

#include "base/Utf16.h"
#include "ui/win32/WindowText.h"

namespace drelvan {

std::vector<TextRow> SplitRows(std::wstring_view text) {
  std::vector<TextRow> rows;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'\r' && text[i] != L'\n') continue;
    rows.push_back({start, i});
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    start = i + 1;
  }
  rows.push_back({start, text.size()});
  return rows;
}

EditLines::EditLines(HWND edit) : edit_(edit) {
  // 0 lifts the limit to the largest the control allows (the default is about 30,000).
  ::SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
}

std::wstring EditLines::Text() const { return WindowText(edit_); }

std::size_t EditLines::RowCount() const { return SplitRows(Text()).size(); }

std::string EditLines::RowText(std::size_t row) const {
  const std::wstring text = Text();
  const auto rows = SplitRows(text);
  if (row >= rows.size()) return {};
  return WideToUtf8(std::wstring_view(text).substr(rows[row].start, rows[row].end - rows[row].start));
}

void EditLines::SetRow(std::size_t row, const std::string& text) {
  const auto rows = SplitRows(Text());
  if (row >= rows.size()) return;
  Replace(rows[row].start, rows[row].end, Utf8ToWide(text));
}

void EditLines::AppendRow(const std::string& text) {
  const auto end = static_cast<std::size_t>(::GetWindowTextLengthW(edit_));
  Replace(end, end, L"\r\n" + Utf8ToWide(text));
}

void EditLines::Reset() { ::SetWindowTextW(edit_, L""); }

std::vector<std::string> EditLines::AllRows() const {
  const std::wstring text = Text();
  std::vector<std::string> rows;
  for (const auto& row : SplitRows(text)) {
    rows.push_back(WideToUtf8(std::wstring_view(text).substr(row.start, row.end - row.start)));
  }
  return rows;
}

void EditLines::Assign(const std::vector<std::string>& rows) {
  std::wstring text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += L"\r\n";
    text += Utf8ToWide(rows[i]);
  }
  ::SetWindowTextW(edit_, text.c_str());
}

void EditLines::BeginUpdate() {
  if (updateHolds_++ == 0) ::SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
}

void EditLines::EndUpdate() {
  if (updateHolds_ == 0 || --updateHolds_ > 0) return;
  ::SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(edit_, nullptr, TRUE);
}

void EditLines::ShowRow(std::size_t row) {
  const auto rows = SplitRows(Text());
  if (row >= rows.size()) return;
  // Screen rows, so a long line typed above the row counts as the rows it wraps into.
  const auto screenRow = ::SendMessageW(edit_, EM_LINEFROMCHAR, rows[row].start, 0);
  const auto firstVisible = ::SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
  const int inView = RowsInView();
  if (screenRow >= firstVisible && screenRow < firstVisible + inView) return;
  const auto first = std::max<LRESULT>(0, screenRow - inView + 1);
  ::SendMessageW(edit_, EM_LINESCROLL, 0, first - firstVisible);
}

int EditLines::RowsInView() const {
  RECT area{};
  ::SendMessageW(edit_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  const HDC dc = ::GetDC(edit_);
  const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(edit_, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(edit_, dc);
  // The control's rows are as high as its font's characters.
  return std::max(1, static_cast<int>(area.bottom - area.top) / std::max(1, static_cast<int>(metrics.tmHeight)));
}

void EditLines::Replace(std::size_t start, std::size_t end, const std::wstring& text) {
  DWORD selStart = 0;
  DWORD selEnd = 0;
  ::SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
  const auto firstVisible = ::SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);

  // Without the hold, the control would show its caret's jump to the change and back.
  BeginUpdate();
  ::SendMessageW(edit_, EM_SETSEL, start, static_cast<LPARAM>(end));
  ::SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));

  const auto shifted = [&](std::size_t at) -> std::size_t {
    if (at >= end) return at - (end - start) + text.size();
    if (at > start) return std::min(at, start + text.size());
    return at;
  };
  ::SendMessageW(edit_, EM_SETSEL, shifted(selStart), static_cast<LPARAM>(shifted(selEnd)));
  const auto nowVisible = ::SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
  if (nowVisible != firstVisible) ::SendMessageW(edit_, EM_LINESCROLL, 0, firstVisible - nowVisible);
  EndUpdate();
}

}  // namespace drelvan
