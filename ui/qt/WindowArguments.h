#pragma once

#include <optional>
#include <string>

#include "ui/WindowPorts.h"

namespace drelvan {

// The window program's own options (--com1, --com2, --chip, --help, --version), taken out of argv before
// Qt is started, so that --help and a bad name need no display: the ports for the buttons, or
// nothing when the program is to end at once with *exitCode (0 after --help's or --version's text
// on stdout, 1 when stdout took it not, WindowUsageExit after the fault on stderr). Qt's own
// options stay in argv; "--" and every word after it are refused.
std::optional<WindowCommandLine> TakeWindowArguments(int& argc, char** argv, const std::string& program,
                                                     const std::string& defaults, const ButtonPortName& com1,
                                                     const ButtonPortName& com2, int* exitCode);

// Once Qt has taken its options out: false, with the fault on stderr, when anything is left.
bool NoArgumentsLeft(const std::string& program);

}  // namespace drelvan
