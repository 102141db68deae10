#include "ui/win32/PostedWork.h"

#include <utility>

namespace drelvan {

void PostedWork::SetWindow(HWND window) {
  std::lock_guard lock(mutex_);
  window_ = window;
}

void PostedWork::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  // One message per item; should one be lost (a full queue), the next one's run takes it too.
  if (window_ != nullptr && !polling_) ::PostMessageW(window_, Message, 0, 0);
}

void PostedWork::Poll(bool on) {
  std::lock_guard lock(mutex_);
  if (window_ == nullptr || on == polling_) return;
  polling_ = on;
  if (on) {
    ::SetTimer(window_, PollTimer, PollMs, nullptr);
  } else {
    ::KillTimer(window_, PollTimer);
    if (!queue_.empty()) ::PostMessageW(window_, Message, 0, 0);
  }
}

void PostedWork::RunPending() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace drelvan
