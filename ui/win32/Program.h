#pragma once

#include "ui/FormLogic.h"

namespace drelvan {

// The program around the window, for drelvan.exe and drelvan-demo.exe alike: common controls,
// the window (built, probed, shown), and the message loop until the window is closed. An
// error before the loop runs is shown in a message box. Returns the exit code.
int RunProgram(const FormPorts& ports, int showCommand);

}  // namespace drelvan
