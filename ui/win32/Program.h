#pragma once

#include "port/SerialLines.h"

namespace drelvan {

// The program around the window, for drelvan.exe and drelvan-demo.exe alike: common controls,
// the window (built, probed, shown), and the message loop until the window is closed. An
// error before the loop runs is shown in a message box. Returns the exit code.
int RunProgram(SerialLines& lines, int showCommand);

}  // namespace drelvan
