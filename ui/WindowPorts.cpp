#include "ui/WindowPorts.h"

#include <set>

#include "backends/BackendRegistry.h"
#include "backends/NoPortBackend.h"
#include "base/ChipTable.h"
#include "port/PortMode.h"

namespace drelvan {

namespace {

// The chips the window takes, as its usage names them: "89s8252, 89s51, 89s52 or 89s53".
std::string WindowChipNames() {
  std::string text;
  for (std::size_t at = 0; at < ChipTable.size(); ++at) {
    text += std::string(at == 0 ? "" : at + 1 == ChipTable.size() ? " or " : ", ") + ChipTable[at]->name;
  }
  return text;
}

const ChipDescription* WindowChip(const std::string& name) {
  // The window's jobs read nothing back, so nothing there can tell the chips apart.
  std::string lower = name;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "auto") {
    throw WindowUsageError("--chip auto needs the chip's answers, which the window does not read: name the chip (" +
                           WindowChipNames() + "); drelvan-cli --miso cts identify tells which it is");
  }
  const ChipDescription* chip = FindChip(name);
  if (!chip) throw WindowUsageError("--chip takes " + WindowChipNames() + ", not '" + name + "'");
  return chip;
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args, const ButtonPortName& com1,
                                         const ButtonPortName& com2) {
  WindowCommandLine line{false, false, com1, com2, &At89s8252};
  std::set<std::string> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // What follows is no option, and the window takes no file.
      if (i + 1 < args.size()) throw WindowUsageError("the window takes no file or other word: '" + args[i + 1] + "' after --");
      break;
    }
    const bool help = arg == "--help" || arg == "-h";
    if (!help && arg != "--version" && arg != "--com1" && arg != "--com2" && arg != "--chip") {
      throw WindowUsageError("unknown option '" + arg + "' (see --help)");
    }
    // A second port would silently win over the first.
    if (!given.insert(help ? "--help" : arg).second) throw WindowUsageError(arg + " is given twice");
    if (help || arg == "--version") {
      (help ? line.help : line.version) = true;
      continue;
    }
    if (arg == "--chip") {
      if (i + 1 == args.size()) throw WindowUsageError("--chip needs a NAME");
      line.chip = WindowChip(args[++i]);
      continue;
    }
    if (i + 1 == args.size()) throw WindowUsageError(arg + " needs a PORT");
    const std::string& name = args[++i];
    if (!FindBackend(name)) throw WindowUsageError(arg + " takes " + PortNamesText() + ", not '" + name + "'");
    (arg == "--com1" ? line.com1 : line.com2) = name;
  }
  return line;
}

std::string WindowUsageText(const std::string& program, const std::string& defaults) {
  return "usage: " + program + " [--com1 PORT] [--com2 PORT] [--chip NAME]\n"
         "  --com1 PORT   the port behind the window's COM1 button\n"
         "  --com2 PORT   the port behind the window's COM2 button\n"
         "  --chip NAME   the chip behind both: " + WindowChipNames() + "; 89s8252\n"
         "                unless given (each one's sizes and limits: drelvan-cli --help)\n"
         "  --help, --version\n"
         "PORT is " + PortNamesText() + "\n(" + defaults + ").\n"
         "The status texts name the buttons: \"COM1 geöffnet\" is the port given for COM1.\n";
}

std::string WindowVersionText(const std::string& program) { return program + " " + DRELVAN_VERSION; }

WindowPorts::WindowPorts(const ButtonPortName& com1, const ButtonPortName& com2, const ChipDescription& chip) {
  const ButtonPortName* names[] = {&com1, &com2};
  BackendSettings settings;
  settings.chip = &chip;
  LinkOptions options;
  options.chip = &chip;
  for (int i = 0; i < 2; ++i) {
    backends_[i] = *names[i] ? MakeBackend(**names[i], settings) : MakeNoPortBackend();
    links_[i] = backends_[i]->MakeLink(interrupts_[i], options);
  }
}

FormPorts WindowPorts::Ports() {
  return {{*links_[0]}, {*links_[1]}, false, {}};
}

std::vector<std::string> WindowPorts::ChipSummary() const {
  const bool both = backends_[0]->Chip() && backends_[1]->Chip();
  std::vector<std::string> lines;
  for (int i = 0; i < 2; ++i) {
    const ChipModel* chip = backends_[i]->Chip();
    if (!chip) continue;
    std::size_t programmed = 0;
    for (const auto byte : chip->Code()) programmed += byte != 0xFF;
    lines.push_back("simulated chip" + (both ? " on " + ComName(i + 1) : std::string()) + ": " +
                    std::to_string(chip->CodeBytesWritten()) + " code bytes written, " +
                    std::to_string(chip->ChipErases()) + " chip erases, " + std::to_string(programmed) +
                    " bytes not FF, " + std::to_string(chip->Violations().size()) + " timing violations");
    for (const auto& violation : chip->Violations()) lines.push_back(violation);
  }
  return lines;
}

}  // namespace drelvan
