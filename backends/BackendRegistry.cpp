#include "backends/BackendRegistry.h"

#include "backends/bridge/BridgeBackend.h"
#include "backends/ftdi/FtdiBackend.h"
#include "backends/ftdisim/FtdiSimBackend.h"
#include "backends/serial/SerialBackend.h"
#include "backends/simchip/SimChipBackend.h"
#include "base/DrelvanError.h"

namespace drelvan {

const std::vector<BackendEntry>& BackendEntries() {
  static const std::vector<BackendEntry> entries = {
      SerialComEntry(), SerialDeviceEntry(), SimChipEntry(), FtdiEntry(), FtdiSimEntry(), BridgeEntry(),
  };
  return entries;
}

const BackendEntry* FindBackend(std::string_view name) {
  for (const bool fallback : {false, true}) {
    for (const BackendEntry& entry : BackendEntries()) {
      if (entry.fallback == fallback && entry.recognises(name)) return &entry;
    }
  }
  return nullptr;
}

std::unique_ptr<Backend> MakeBackend(const std::string& name, const BackendSettings& settings) {
  const BackendEntry* entry = FindBackend(name);
  if (!entry) throw DrelvanError("no port '" + name + "': a port is " + PortNamesText());
  return entry->make(name, settings);
}

std::string PortNamesText() {
  const std::vector<BackendEntry>& entries = BackendEntries();
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += i + 1 == entries.size() ? " or " : ", ";
    text += entries[i].names;
  }
  return text;
}

std::vector<SerialPortInfo> DiscoverPorts() {
  std::vector<SerialPortInfo> ports;
  for (const BackendEntry& entry : BackendEntries()) {
    if (!entry.discover) continue;
    const std::vector<SerialPortInfo> found = entry.discover();
    ports.insert(ports.end(), found.begin(), found.end());
  }
  return ports;
}

}  // namespace drelvan
