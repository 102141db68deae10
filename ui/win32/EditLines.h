#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "log/LogStorage.h"

namespace drelvan {

// Where a row lies in the EDIT's text: its characters from start up to end, its line break
// not included.
struct TextRow {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The rows of a text, split at its line breaks: CR LF as the EDIT writes them, and a lone CR or
// LF as well, should one arrive by the clipboard. Always at least one row.
std::vector<TextRow> SplitRows(std::wstring_view text);

// The progress log's lines in a multi-line EDIT control. The rows are the text's own lines, not
// the screen rows that word wrap makes of them (which is what EM_GETLINE would count), so the
// log's operations act on what the user sees as lines, typed text included. Every change is
// one edit of the control, and whole listings go in and out in one message, because the
// control re-lays its text out after each change.
class EditLines : public LogStorage {
 public:
  // Also lifts the control's text limit, so that a long listing is never cut short.
  explicit EditLines(HWND edit);

  std::size_t RowCount() const override;
  std::string RowText(std::size_t row) const override;
  void SetRow(std::size_t row, const std::string& text) override;
  void AppendRow(const std::string& text) override;
  void Reset() override;
  std::vector<std::string> AllRows() const override;
  void Assign(const std::vector<std::string>& rows) override;

  // Holds the control's redraw across several changes (nestable); the last End repaints.
  void BeginUpdate();
  void EndUpdate();

  // Scrolls the control so that the row's first screen row shows, with as much above it as
  // fits; the caret stays where it is.
  void ShowRow(std::size_t row);

 private:
  std::wstring Text() const;
  // How many screen rows the control shows whole.
  int RowsInView() const;
  // Replaces characters [start, end) with text, leaving the user's caret, selection and
  // scroll position where they were (shifted by the change).
  void Replace(std::size_t start, std::size_t end, const std::wstring& text);

  HWND edit_;
  int updateHolds_ = 0;
};

}  // namespace drelvan
