#pragma once

#include <optional>
#include <string>

#include "ui/WindowPorts.h"

namespace drelvan {

// The window program's arguments, from the process's own command line: the ports for the
// buttons, or nothing when the program is to end at once with *exitCode (0 after --help's or
// --version's text, WindowUsageExit after the fault, each in a message box: a window program has
// no console).
std::optional<WindowCommandLine> ReadWindowArguments(const std::string& program, const std::string& defaults,
                                                     const ButtonPortName& com1, const ButtonPortName& com2,
                                                     int* exitCode);

}  // namespace drelvan
