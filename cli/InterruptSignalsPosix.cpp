#include <signal.h>

#include <atomic>

#include "base/CatchSignals.h"
#include "cli/InterruptSignals.h"

namespace drelvan::cli {

namespace {

constinit InterruptRequest request;
constinit std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");

// All a handler may do: two lock-free stores. The job notices the request at its next check.
void OnSignal(int signal) {
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  request.Request();
}

}  // namespace

InterruptRequest& InstallInterruptHandlers() {
  // SIGPIPE: whoever read the listing has gone (a pipe into a program that ended); a job cut off
  // there would leave the chip in reset mid-instruction, so it stops as for Ctrl-C.
  CatchSignals({SIGINT, SIGTERM, SIGHUP, SIGPIPE}, OnSignal);
  return request;
}

int InterruptExitStatus() {
  const int signal = firstSignal.load();
  return 128 + (signal != 0 ? signal : SIGINT);
}

}  // namespace drelvan::cli
