#pragma once

// POSIX only: Windows has no sigaction, and its programs hear of an end through console events or
// window messages instead.
#include <signal.h>

#include <initializer_list>

namespace drelvan {

// Hands each of the signals `caught` to `handler` for the rest of the program, the one way both front ends
// catch the signals that should end them: a signal the program was started with ignored (nohup,
// a background job) stays ignored, since whoever started it asked for that. SA_RESTART, so a
// signal during a write of the listing, an ioctl or the window's poll does not turn that call
// into a failure of its own; no SA_RESETHAND, so a second signal while the lines are released
// finds the same handler. The handler may do only what is safe in a handler: lock-free stores, a
// write(2).
inline void CatchSignals(std::initializer_list<int> caught, void (*handler)(int)) {
  for (const int signal : caught) {
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace drelvan
