#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace drelvan {

// Work handed to the GUI thread from any thread: kept in order here, announced by a message to
// the window, whose procedure runs it. While polling, the window's timer fetches the work
// instead, and posting sends no message: each message sent from another thread is a round trip
// through the system (under Wine through its server, which slowed a job on the worker thread
// by several percent of its waits).
class PostedWork {
 public:
  static constexpr UINT Message = WM_APP + 1;
  static constexpr UINT_PTR PollTimer = 1;
  static constexpr UINT PollMs = 10;

  void SetWindow(HWND window);
  // Any thread.
  void Post(std::function<void()> work);
  // GUI thread. Off announces what is still queued.
  void Poll(bool on);
  // GUI thread, on Message. One item at a time, so that work started by a nested message loop
  // (a dialog that an item opens) still runs after the items posted before it.
  void RunPending();

 private:
  std::mutex mutex_;
  HWND window_ = nullptr;
  bool polling_ = false;
  std::deque<std::function<void()>> queue_;
};

}  // namespace drelvan
