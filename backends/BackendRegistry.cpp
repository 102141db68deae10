#include "backends/BackendRegistry.h"

#include <algorithm>

#include "backends/bridge/BridgeBackend.h"
#include "backends/ftdi/FtdiBackend.h"
#include "backends/ftdisim/FtdiSimBackend.h"
#include "backends/serial/SerialBackend.h"
#include "backends/simchip/SimChipBackend.h"
#include "base/DrelvanError.h"

namespace drelvan {

namespace {

// "a, b or c".
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// The words wrapped at the column, '\n' between the lines.
std::string Wrapped(const std::string& text, std::size_t columns) {
  std::string wrapped;
  std::size_t lineStart = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, space - at);
    const bool first = wrapped.size() == lineStart;
    if (!first && wrapped.size() - lineStart + 1 + word.size() > columns) {
      wrapped += '\n';
      lineStart = wrapped.size();
    } else if (!first) {
      wrapped += ' ';
    }
    wrapped += word;
    at = space + 1;
  }
  return wrapped;
}

}  // namespace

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
  std::vector<std::string> names;
  for (const BackendEntry& entry : BackendEntries()) names.emplace_back(entry.names);
  return Listed(names);
}

std::string PortHelpText() {
  std::vector<std::string> names;
  std::string kinds;
  for (const BackendEntry& entry : BackendEntries()) {
    names.emplace_back(entry.helpNames ? entry.helpNames : entry.names);
    if (entry.help) kinds += std::string(kinds.empty() ? "" : ";\n") + entry.help;
  }
  return Wrapped(Listed(names) + ". Every job needs one.", 70) + (kinds.empty() ? "" : "\n" + kinds);
}

std::string SimulatedChipPortsText() {
  std::vector<std::string> names;
  for (const BackendEntry& entry : BackendEntries()) {
    if (entry.simulatedChip) names.emplace_back(entry.names);
  }
  return Listed(names);
}

std::string PortsTakingText(const std::string& option) {
  std::vector<std::string> names;
  for (const BackendEntry& entry : BackendEntries()) {
    if (TakesOption(entry, option)) names.emplace_back(entry.names);
  }
  return Listed(names);
}

const std::vector<const BackendOption*>& BackendOptions() {
  static const std::vector<const BackendOption*> options = [] {
    std::vector<const BackendOption*> all;
    for (const BackendEntry& entry : BackendEntries()) {
      for (const BackendOption* option : entry.options) {
        if (std::find(all.begin(), all.end(), option) == all.end()) all.push_back(option);
      }
    }
    return all;
  }();
  return options;
}

bool TakesOption(const BackendEntry& entry, const std::string& option) {
  return std::any_of(entry.options.begin(), entry.options.end(),
                     [&](const BackendOption* taken) { return taken->name == option; });
}

std::optional<std::string> RefusedOption(const BackendEntry& entry, const BackendOptionValues& options,
                                         const std::vector<const BackendOption*>& order) {
  // The entry's own reasons first: they say more than an option's.
  if (entry.checkOptions) {
    if (std::optional<std::string> refused = entry.checkOptions(options)) return refused;
  }
  for (const BackendOption* option : order) {
    const std::vector<std::string>& values = OptionValues(options, option->name);
    if (!values.empty() && !TakesOption(entry, option->name)) return option->refused(values);
  }
  return std::nullopt;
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
