#pragma once

#include <QPlainTextEdit>
#include <chrono>

#include "jobs/JobHooks.h"

namespace drelvan {

// Lets the window repaint the log a few tens of times a second while a job runs. User input
// stays queued until the job returns; only painting and the window system's own traffic are
// handled, so the window keeps showing the listing and does not look hung.
class LogRepainter : public JobObserver {
 public:
  explicit LogRepainter(QPlainTextEdit* view) : view_(view) {}
  void ByteListed(std::size_t done, std::size_t total) override;
  // Brings the end of the listing into sight once the job is over.
  void ShowEnd();

 private:
  QPlainTextEdit* view_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace drelvan
