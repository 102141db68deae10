#include "ui/qt/MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace drelvan {

MemoLines::MemoLines(QPlainTextEdit* view) : view_(view) {}

std::size_t MemoLines::RowCount() const {
  return static_cast<std::size_t>(view_->document()->blockCount());
}

std::string MemoLines::RowText(std::size_t row) const {
  return view_->document()->findBlockByNumber(static_cast<int>(row)).text().toStdString();
}

void MemoLines::SetRow(std::size_t row, const std::string& text) {
  const QTextBlock block = view_->document()->findBlockByNumber(static_cast<int>(row));
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.insertText(QString::fromStdString(text));
}

void MemoLines::AppendRow(const std::string& text) {
  QTextCursor cursor(view_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
  cursor.insertText(QString::fromStdString(text));
}

void MemoLines::Reset() { view_->document()->clear(); }

}  // namespace drelvan
