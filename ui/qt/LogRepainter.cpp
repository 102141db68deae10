#include "ui/qt/LogRepainter.h"

#include <QCoreApplication>
#include <QTextCursor>

namespace drelvan {

void LogRepainter::ByteListed(std::size_t, std::size_t) {
  // 20 frames a second: smooth enough to follow, and a frame costs about half a millisecond.
  constexpr auto frame = std::chrono::milliseconds(50);
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < frame) return;
  last_ = now;
  ShowEnd();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void LogRepainter::ShowEnd() {
  // Keep the line being written in sight: the view has no scroll bars.
  QTextCursor end(view_->document());
  end.movePosition(QTextCursor::End);
  view_->setTextCursor(end);
  view_->ensureCursorVisible();
}

}  // namespace drelvan
