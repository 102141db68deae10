#include "ui/qt/InputHold.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace drelvan {

namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputHold::InputHold(QWidget* window) : QObject(window), window_(window) {
  QApplication::instance()->installEventFilter(this);
}

InputHold::~InputHold() { QApplication::instance()->removeEventFilter(this); }

void InputHold::Hold(bool on) {
  holding_ = on;
  if (on) return;
  // Delivered the way they came, each to the widget it was meant for, if it is still there.
  auto held = std::move(held_);
  held_.clear();
  replaying_ = true;
  for (std::size_t i = 0; i < held.size(); ++i) {
    auto& [receiver, event] = held[i];
    if (receiver) QApplication::sendEvent(receiver, event.get());
    if (holding_) {
      // A replayed click started the next job: what came after it waits for that job's end.
      for (std::size_t rest = i + 1; rest < held.size(); ++rest) held_.push_back(std::move(held[rest]));
      break;
    }
  }
  replaying_ = false;
}

bool InputHold::eventFilter(QObject* receiver, QEvent* event) {
  if (!holding_ || replaying_ || !IsUserInput(event->type()) || !receiver->isWidgetType()) return false;
  const auto* widget = static_cast<QWidget*>(receiver);
  if (widget->window() != window_) return false;
  held_.emplace_back(receiver, event->clone());
  return true;
}

}  // namespace drelvan
