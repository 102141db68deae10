#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

namespace drelvan {

// Keeps the user's input to one window back while it is held, and hands it on in the order it
// came once released: clicks made while a job runs then run after it, as they would if the job
// had kept the window busy. Input to other windows (the file dialog, a message box) passes.
class InputHold : public QObject {
 public:
  explicit InputHold(QWidget* window);
  ~InputHold() override;

  void Hold(bool on);
  void Discard() { held_.clear(); }
  bool Holding() const { return holding_; }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override;

 private:
  QWidget* window_;
  bool holding_ = false;
  bool replaying_ = false;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
};

}  // namespace drelvan
