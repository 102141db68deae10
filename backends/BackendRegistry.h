#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backends/Backend.h"

namespace drelvan {

// Every kind of back end, in the order a usage text names them.
const std::vector<BackendEntry>& BackendEntries();

// The entry for a port name: the one that recognises it, a fallback entry only when no other
// does; null when no back end takes it.
const BackendEntry* FindBackend(std::string_view name);

// The back end for a port name. Nothing is opened yet: the job opens the port. Throws a
// DrelvanError naming the ports there are when no back end takes the name, and the back end's
// own error when it cannot be made (a file its settings read).
std::unique_ptr<Backend> MakeBackend(const std::string& name, const BackendSettings& settings = {});

// "COM1..COM9, a device path, sim, ftdi, ftdi:SERIAL or ftdi-sim": what a usage text says a
// port option takes.
std::string PortNamesText();
// The same in a port option's help, with what each kind of port is: lines of at most 70
// columns, '\n' between them.
std::string PortHelpText();
// "sim or ftdi-sim": the ports with a simulated chip on the end, which the chip's options need.
std::string SimulatedChipPortsText();

// "ftdi, ftdi:SERIAL or ftdi-sim": the ports whose entries take the option of that name.
std::string PortsTakingText(const std::string& option);

// Every entry's options, each once, in the registry's order.
const std::vector<const BackendOption*>& BackendOptions();
// Whether the entry takes the option of that name.
bool TakesOption(const BackendEntry& entry, const std::string& option);
// The first of the options given that the entry does not take, or takes not so, worded as the
// entry or the option words it; nothing when it takes them all. The entry's own reasons come
// first, then the options it does not take in the order given here (a usage text's).
std::optional<std::string> RefusedOption(const BackendEntry& entry, const BackendOptionValues& options,
                                         const std::vector<const BackendOption*>& order = BackendOptions());

// The ports the system has, from each back end's own discovery, in the registry's order.
std::vector<SerialPortInfo> DiscoverPorts();

}  // namespace drelvan
