#pragma once

#include <optional>
#include <string>

#include "ui/WindowPorts.h"

namespace drelvan {

// The window program's own arguments, read once Qt has taken its options out: the ports for
// the buttons, or nothing when the program is to end at once with *exitCode (0 after --help's
// text on stdout, WindowUsageExit after the fault on stderr).
std::optional<WindowCommandLine> ReadWindowArguments(const std::string& program, const std::string& defaults,
                                                     const ButtonPortName& com1, const ButtonPortName& com2,
                                                     int* exitCode);

}  // namespace drelvan
