#include "ui/qt/MemoLines.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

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

void MemoLines::ShowRow(std::size_t row) {
  QTextDocument* document = view_->document();
  const QTextBlock target = document->findBlockByNumber(static_cast<int>(row));
  if (!target.isValid()) return;
  // The view scrolls by screen rows, so a long line typed above the row counts as the rows it
  // wraps into.
  const int screenRow = target.firstLineNumber();
  const int lineHeight = std::max(1, view_->fontMetrics().lineSpacing());
  const int margin = static_cast<int>(document->documentMargin());
  // The view's own size, not its viewport's: the viewport is laid out only once the window is
  // shown, after the start-up probe's status text.
  const int rowsInView = std::max(1, (view_->contentsRect().height() - 2 * margin) / lineHeight);
  QScrollBar* scroll = view_->verticalScrollBar();
  if (screenRow >= scroll->value() && screenRow < scroll->value() + rowsInView) return;
  scroll->setValue(std::max(0, screenRow - rowsInView + 1));
}

}  // namespace drelvan
