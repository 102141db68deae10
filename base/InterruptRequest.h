#pragma once

#include <atomic>

namespace drelvan {

// A request that the running job stop at its next safe point: set by a signal handler, a
// console control handler or any thread, read by the thread that runs the job. Setting and
// reading it take no lock, so a signal handler may do both.
class InterruptRequest {
 public:
  constexpr InterruptRequest() noexcept = default;
  InterruptRequest(const InterruptRequest&) = delete;
  InterruptRequest& operator=(const InterruptRequest&) = delete;

  void Request() noexcept { requested_.store(true); }
  bool Requested() const noexcept { return requested_.load(); }
  void Clear() noexcept { requested_.store(false); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler must be able to set the request");
  std::atomic<bool> requested_{false};
};

}  // namespace drelvan
