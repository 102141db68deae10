#include <signal.h>

#include <atomic>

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
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    // SA_RESTART: a signal during a write of the listing or an ioctl must not turn it into a
    // failure of its own. No SA_RESETHAND: the handler stays for every later signal.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
  return request;
}

int InterruptExitStatus() {
  const int signal = firstSignal.load();
  return 128 + (signal != 0 ? signal : SIGINT);
}

}  // namespace drelvan::cli
