#pragma once

#include "base/InterruptRequest.h"

namespace drelvan::cli {

// Turns Ctrl-C and SIGTERM (and SIGHUP, the terminal closed; SIGPIPE, the listing's reader gone) on
// POSIX, and the console's control
// events on Windows (Ctrl-C, Ctrl-Break, the console closed, logoff, shutdown), into a request
// that the running job stop at its next safe point; the job then releases the lines and closes
// the port. Installed once for the rest of the program and never removed, so a second Ctrl-C
// while the lines are being released finds the same handler and changes nothing. A signal the
// program was started with ignored (nohup, a background job) stays ignored. Returns the request
// the handlers set; it has static storage, so it outlives every job.
InterruptRequest& InstallInterruptHandlers();

// The exit status after an interrupt: 128 + the first signal that came (130 after Ctrl-C, 143
// after SIGTERM, 129 after SIGHUP, 141 after SIGPIPE); 130 for every console event on Windows.
int InterruptExitStatus();

}  // namespace drelvan::cli
