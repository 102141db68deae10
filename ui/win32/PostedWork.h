#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace drelvan {

// Work handed to the GUI thread from any thread: kept in order here, announced by a message to
// the window, whose procedure runs it.
class PostedWork {
 public:
  static constexpr UINT Message = WM_APP + 1;

  void SetWindow(HWND window);
  // Any thread.
  void Post(std::function<void()> work);
  // GUI thread, on Message. One item at a time, so that work started by a nested message loop
  // (a dialog that an item opens) still runs after the items posted before it.
  void RunPending();

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  std::deque<std::function<void()>> queue_;
};

}  // namespace drelvan
