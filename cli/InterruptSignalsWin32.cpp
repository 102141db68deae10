#include <windows.h>

#include "cli/InterruptSignals.h"

namespace drelvan::cli {

namespace {

constinit InterruptRequest request;

// The system calls this on a thread of its own, so the job's thread goes on meanwhile.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      request.Request();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      request.Request();
      // The system ends the process as soon as this returns. Waiting here gives the job the few
      // milliseconds it needs to finish its byte, release the lines and close the port; the
      // program's own exit then ends this thread (the system's limit, 5 s for a closed console,
      // lies far beyond the longest wait of a job).
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

InterruptRequest& InstallInterruptHandlers() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  return request;
}

int InterruptExitStatus() { return 130; }

}  // namespace drelvan::cli
