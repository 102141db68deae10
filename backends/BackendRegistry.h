#pragma once

#include <memory>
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

// The ports the system has, from each back end's own discovery, in the registry's order.
std::vector<SerialPortInfo> DiscoverPorts();

}  // namespace drelvan
