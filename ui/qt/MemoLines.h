#pragma once

#include "log/LogStorage.h"

class QPlainTextEdit;

namespace drelvan {

// The progress log's lines in the window's text view, one text block per line. The log's
// operations act on whatever the view holds, including what the user typed into it.
class MemoLines : public LogStorage {
 public:
  explicit MemoLines(QPlainTextEdit* view);

  std::size_t RowCount() const override;
  std::string RowText(std::size_t row) const override;
  void SetRow(std::size_t row, const std::string& text) override;
  void AppendRow(const std::string& text) override;
  void Reset() override;

  // Scrolls the view so that the row's first screen row shows, with as much above it as fits;
  // the caret stays where it is.
  void ShowRow(std::size_t row);

 private:
  QPlainTextEdit* view_;
};

}  // namespace drelvan
