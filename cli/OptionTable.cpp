#include "cli/OptionTable.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "backends/BackendRegistry.h"
#include "base/ChipDescription.h"
#include "base/ChipTable.h"
#include "links/bitbang/BitBang.h"
#include "sim/ChipModel.h"

namespace drelvan::cli {

namespace {

// A plain decimal figure: digits with at most one point among or after them ("12", "2.5", "11.0592"),
// no sign, space, exponent or hex, which strtod would take as well.
bool PlainDecimal(const std::string& text) {
  bool digit = false;
  bool point = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Without a digit it is no number, which rules out "." and the empty text.
  return digit;
}

double ParseWriteMs(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (!PlainDecimal(text) || *end != '\0' || !(value > 0) || value > 1000) {
    throw UsageError("--sim-write-ms takes a write cycle in milliseconds, above 0 and at most 1000, not '" + text + "'");
  }
  return value;
}

// A figure of milliseconds as the help writes it: "5", "2.5".
std::string Figure(double ms) {
  char text[32];
  // %g drops trailing zeros and keeps six significant digits, enough for a crystal of 11.0592.
  std::snprintf(text, sizeof text, "%g", ms);
  return text;
}

// A crystal in MHz within what the chip runs on.
double ParseCrystalMhz(const ChipDescription& chip, const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (!PlainDecimal(text) || *end != '\0' || !(value >= chip.lowestCrystalMhz && value <= chip.highestCrystalMhz)) {
    throw UsageError(option + " takes the chip's crystal in MHz, " + Figure(chip.lowestCrystalMhz) + " to " +
                     Figure(chip.highestCrystalMhz) + ", not '" + text + "'");
  }
  return value;
}

// --chip's names in the table's order: "89s8252, 89s51, 89s52, 89s53", the default marked
// "unless given" where the help says it.
std::string ChipNames(bool markDefault) {
  std::string text;
  for (const ChipDescription* chip : ChipTable) {
    text += std::string(text.empty() ? "" : ", ") + chip->name + (markDefault && chip == DefaultChip ? " unless given" : "");
  }
  return text;
}

// Each chip's limits, a line each, as --chip's help lists them.
std::string ChipLimitLines() {
  std::string text;
  for (const ChipDescription* chip : ChipTable) {
    std::string line = chip->name;
    line.resize(9, ' ');
    line += std::to_string(chip->codeSize / 1024) + " KB code, ";
    line += chip->eepromSize > 0 ? std::to_string(chip->eepromSize / 1024) + " KB EEPROM, " : "no EEPROM, ";
    line += Figure(chip->lowestCrystalMhz) + "-" + Figure(chip->highestCrystalMhz) + " MHz, ";
    if (chip->signature) {
      char bytes[16];
      std::snprintf(bytes, sizeof bytes, "%02X %02X %02X", chip->signature->bytes[0], chip->signature->bytes[1],
                    chip->signature->bytes[2]);
      line += std::string("signature ") + bytes;
    } else {
      line += "no signature";
    }
    text += "\n" + line;
  }
  return text;
}

void TakeChip(CliOptions& options, const std::string& name) {
  options.chipGiven = true;
  // In either case, as the chips' names are taken.
  std::string lower = name;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "auto") {
    options.autoChip = true;
    options.target = AutoProbeChip;
    return;
  }
  const ChipDescription* chip = FindChip(name);
  if (!chip) throw UsageError("--chip takes " + ChipNames(false) + " or auto, not '" + name + "'");
  options.autoChip = false;
  options.target = chip;
}

// Makes the action of an option whose text is stored unchanged. It is a template because the
// fields differ in type, std::string for --port and std::optional<std::string> for --trace;
// assigning to the optional also marks the option as given.
template <class Field>
std::function<void(CliOptions&, const std::string&)> Set(Field field) {
  return [field](CliOptions& options, const std::string& value) { options.*field = value; };
}

// A file's name; an empty one would be found out only at the file's open, for an output after
// the whole job.
std::string FileName(const std::string& option, const std::string& value) {
  if (value.empty()) throw UsageError(option + " needs a FILE, not an empty name");
  return value;
}

template <class Field>
std::function<void(CliOptions&, const std::string&)> SetFile(const std::string& option, Field field) {
  return [option, field](CliOptions& options, const std::string& value) { options.*field = FileName(option, value); };
}

template <class Field>
std::function<void(CliOptions&, const std::string&)> SetChipFile(const std::string& option, Field field) {
  return [option, field](CliOptions& options, const std::string& value) {
    options.chip.*field = FileName(option, value);
  };
}

// The action of an option without a value: it ignores the text it is handed and can only switch
// the field on.
std::function<void(CliOptions&, const std::string&)> Flag(bool CliOptions::*field) {
  return [field](CliOptions& options, const std::string&) { options.*field = true; };
}

std::function<void(CliOptions&, const std::string&)> ChipFlag(bool ChipOptions::*field) {
  return [field](CliOptions& options, const std::string&) { options.chip.*field = true; };
}

// An option of the back ends: checked as its entry checks it, kept for the back end to read.
OptionSpec BackendOptionSpec(const BackendOption& option) {
  return {option.name, option.value, option.help,
          [&option](CliOptions& options, const std::string& value) {
            std::vector<std::string>& values = options.backendOptions[option.name];
            try {
              option.check(value, values);
            } catch (const BackendOptionError& error) {
              throw UsageError(error.what());
            }
            values.push_back(value);
          },
          option.addsUp, &option};
}

// The command line's own options with every back end's among them, each after the option its
// entry names (the command line's or another back end's).
std::vector<OptionSpec> WithBackendOptions(std::vector<OptionSpec> own) {
  std::vector<OptionSpec> table;
  std::vector<const BackendOption*> placed;
  const auto placeAfter = [&](const std::string& name, const auto& placeNext) -> void {
    for (const BackendOption* backendOption : BackendOptions()) {
      if (backendOption->helpAfter != name || std::find(placed.begin(), placed.end(), backendOption) != placed.end()) {
        continue;
      }
      table.push_back(BackendOptionSpec(*backendOption));
      placed.push_back(backendOption);
      placeNext(backendOption->name, placeNext);
    }
  };
  for (OptionSpec& option : own) {
    const std::string name = option.name;
    table.push_back(std::move(option));
    placeAfter(name, placeAfter);
  }
  // One whose place is not here comes last in --help.
  for (const BackendOption* backendOption : BackendOptions()) {
    if (std::find(placed.begin(), placed.end(), backendOption) == placed.end()) {
      table.push_back(BackendOptionSpec(*backendOption));
    }
  }
  return table;
}

}  // namespace

const std::vector<OptionSpec>& OptionTable() {
  const ChipDescription& chip = *DefaultChip;
  static const std::vector<OptionSpec> table = WithBackendOptions({
      {"--port", "PORT", PortHelpText(), Set(&CliOptions::port)},
      {"--chip", "NAME",
       "the chip: " + ChipNames(true) + " or auto\n"
       "(with --miso cts: an AT89S51 or AT89S52, found by its answer to\n"
       "Programming Enable and its signature, as identify shows them; the\n"
       "AT89S8252 and AT89S53 answer nothing, only their names tell them\n"
       "apart). Each chip:" + ChipLimitLines() +
           "\nWith an AT89S51 or AT89S52 named and --miso cts, every job reads the\n"
           "signature first and refuses another chip before it writes a byte",
       &TakeChip},
      {"--firmware", "FILE", "with bridge-install: this Intel HEX file instead of the bundled firmware",
       SetFile("--firmware", &CliOptions::firmware)},
      {"--trace", "FILE",
       "write every line change as VCD (signals RST, SCK, MOSI, and MISO\n"
       "as read when the job reads; 1 ns); not with bridge:PORT",
       SetFile("--trace", &CliOptions::trace)},
      {"--miso", "cts",
       "the chip's MISO is wired to CTS (the four-wire layout); every job\n"
       "and option that reads the chip back needs it",
       [](CliOptions& options, const std::string& line) {
         if (line != "cts") {
           throw UsageError("--miso takes cts (the only input line that can carry MISO), not '" + line + "'");
         }
         options.chip.misoOnCts = true;
       }},
      {"--verify", "", "with flash-hex, flash-bin, eeprom-write: read back and compare", ChipFlag(&ChipOptions::verify)},
      {"--poll", "",
       "with the same jobs: end each write by DATA polling, not after the\n"
       "fixed wait (" + Figure(chip.byteWriteMs) + " ms on the AT89S8252, " + Figure(At89s52.byteWriteMs) +
           " ms on the AT89S51/52)",
       ChipFlag(&ChipOptions::poll)},
      {"--crystal", "MHZ",
       "the chip's crystal, " + Figure(chip.lowestCrystalMhz) + " to " + Figure(chip.highestCrystalMhz) +
           " MHz: each clock phase " + Figure(chip.sckPhaseCrystalPeriods + 1) + " crystal periods\n"
           "(on the AT89S51/52 " + Figure(At89s52.lowestCrystalMhz) + " to " + Figure(At89s52.highestCrystalMhz) +
           " MHz and " + Figure(At89s52.sckPhaseCrystalPeriods + 1) + " periods: the chip's own, --chip)\n"
           "instead of " + Figure(BitPhaseMs * 1000) + " us. Too high a value makes writes fail, so with\n"
           "flash-hex, flash-bin, eeprom-write it implies --verify and so needs\n"
           "the chip's MISO on CTS (--miso cts); erase and lock are not read back.\n"
           "On the FT232R each phase is one sample, at most 400 000 a second, and\n"
           "with --poll the writes are streamed: no round trip a byte. A cycle\n"
           "longer than the last bytes' has the next few writes begin inside it:\n"
           "they are made again and verified, but the chip got them mid-cycle\n"
           "(the simulator counts each, exit 1). For a cycle that varies widely,\n"
           "leave out --crystal (each byte polled to its end) or --poll",
       [](CliOptions& options, const std::string& value) {
         options.crystalMhz = ParseCrystalMhz(options.Target(), "--crystal", value);
       }},
      {"--changed", "",
       "with flash-hex, flash-bin: read the chip, write only the bytes that\n"
       "differ (each polled), and verify those; needs --miso cts and a chip\n"
       "whose byte write erases its byte (not the AT89S51/52); not --erase",
       ChipFlag(&ChipOptions::changed)},
      {"--erase", "",
       "with flash-hex, flash-bin: erase the chip first (its EEPROM too) and\n"
       "send only the bytes that are not FF",
       ChipFlag(&ChipOptions::erase)},
      {"--yes", "", "lock: go ahead; only a chip erase clears the lock bits;\n"
                     "check: write its probe byte where the answers alone cannot tell what it\n"
                     "holds (a blank AT89S8252: EEPROM byte 07FF; an AT89S53: code byte 2FFF,\n"
                     "one of its cycles)", ChipFlag(&ChipOptions::yes)},
      {"--sim-write-ms", "MS", "with " + SimulatedChipPortsText() + ": the chip's write cycle, unless given its\n"
       "datasheet's: " + Figure(ChipTiming{}.writeCycleMs) + " ms on the AT89S8252 and AT89S53, 64 crystal periods\n"
       "+ 0.4 ms on the AT89S51/52",
       [](CliOptions& options, const std::string& value) { options.chip.simWriteMs = ParseWriteMs(value); }},
      {"--sim-write-ms-range", "MIN,MAX[,SEED]",
       "with " + SimulatedChipPortsText() + ":\n"
       "each write's cycle drawn anew between MIN and MAX ms (each above 0,\n"
       "at most 1000), the same draws for the same SEED (a whole number,\n"
       "1 unless given); instead of --sim-write-ms",
       [](CliOptions& options, const std::string& value) {
         const std::size_t first = value.find(',');
         const std::size_t second = first == std::string::npos ? first : value.find(',', first + 1);
         const std::string minText = value.substr(0, first);
         const std::string maxText = first == std::string::npos ? "" : value.substr(first + 1, second - first - 1);
         const std::string seedText = second == std::string::npos ? "1" : value.substr(second + 1);
         ChipOptions::WriteRange range;
         range.minMs = PlainDecimal(minText) ? std::strtod(minText.c_str(), nullptr) : 0;
         range.maxMs = PlainDecimal(maxText) ? std::strtod(maxText.c_str(), nullptr) : 0;
         const auto [end, error] = std::from_chars(seedText.data(), seedText.data() + seedText.size(), range.seed);
         const bool seedOk = !seedText.empty() && seedText[0] != '-' && seedText[0] != '+' && error == std::errc() &&
                             end == seedText.data() + seedText.size();
         if (!(range.minMs > 0) || !(range.maxMs >= range.minMs) || range.maxMs > 1000 || !seedOk) {
           throw UsageError("--sim-write-ms-range takes MIN,MAX[,SEED]: write cycles in milliseconds above 0 and at "
                            "most 1000, MIN not above MAX, and SEED a whole number, not '" + value + "'");
         }
         options.chip.simWriteRange = range;
       }},
      {"--sim-crystal", "MHZ",
       "with " + SimulatedChipPortsText() + ": the chip's crystal, " + Figure(ChipTiming{}.crystalHz / 1e6) +
           " MHz unless given; every clock\n"
           "phase too short for it is a timing violation (on the real clock;\n"
           "with --fast each wait ends on a whole microsecond, hiding up to twice)",
       [](CliOptions& options, const std::string& value) {
         options.simCrystalMhz = ParseCrystalMhz(options.Target(), "--sim-crystal", value);
       }},
      {"--eeprom-in", "FILE", "with " + SimulatedChipPortsText() + ": the chip's " + std::to_string(chip.eepromSize) + "-byte EEPROM before the job",
       SetChipFile("--eeprom-in", &ChipOptions::eepromIn)},
      {"--eeprom-out", "FILE", "with " + SimulatedChipPortsText() + ": write the chip's " + std::to_string(chip.eepromSize) + "-byte EEPROM after the job",
       SetChipFile("--eeprom-out", &ChipOptions::eepromOut)},
      {"--image-in", "FILE",
       "with " + SimulatedChipPortsText() + ": the chip's " + std::to_string(chip.codeSize) +
           "-byte memory before the job\n(as long as the simulated chip's code: " +
           std::to_string(At89s51.codeSize) + " bytes on an AT89S51)",
       SetFile("--image-in", &CliOptions::imageIn)},
      {"--image-out", "FILE",
       "with " + SimulatedChipPortsText() + ": write the chip's " + std::to_string(chip.codeSize) +
           "-byte memory after the job\n(as long as the simulated chip's code)",
       SetFile("--image-out", &CliOptions::imageOut)},
      {"--quiet", "", "no listing", Flag(&CliOptions::quiet)},
      {"--help", "", "", Flag(&CliOptions::help)},
      {"--version", "", "", Flag(&CliOptions::version)},
  });
  return table;
}

const OptionSpec* FindOption(const std::string& name) {
  // The short form is mapped here and needs no entry of its own. Other names must match in full,
  // since abbreviations are not expanded.
  const std::string wanted = name == "-h" ? "--help" : name;
  for (const OptionSpec& option : OptionTable()) {
    if (option.name == wanted) return &option;
  }
  // Null means that no option has this name; the caller has to test for it.
  return nullptr;
}

const std::vector<const BackendOption*>& BackendOptionsAsListed() {
  static const std::vector<const BackendOption*> listed = [] {
    std::vector<const BackendOption*> options;
    for (const OptionSpec& option : OptionTable()) {
      if (option.backendOption) options.push_back(option.backendOption);
    }
    return options;
  }();
  return listed;
}

std::string OptionsUsage() {
  constexpr std::size_t helpColumn = 21;
  std::string text;
  for (const OptionSpec& option : OptionTable()) {
    if (option.help.empty()) continue;
    std::string head = "  " + option.name + (option.value.empty() ? "" : " " + option.value);
    // Pads the head to the help column, or by one space if it is too long for that. "  --port
    // PORT" has 13 characters and grows to 21, while a head of 24 would become 25 and push its
    // first help line to the right.
    head.resize(std::max(head.size() + 1, helpColumn), ' ');
    std::size_t at = 0;
    // Splits the help at its newlines: the first line follows the head, later ones follow 21
    // spaces. For "no listing" end is 10 and at becomes 11, past the size, so the loop stops after
    // one line.
    for (bool first = true; at <= option.help.size(); first = false) {
      const std::size_t end = std::min(option.help.find('\n', at), option.help.size());
      text += (first ? head : std::string(helpColumn, ' ')) + option.help.substr(at, end - at) + "\n";
      at = end + 1;
    }
  }
  return text;
}

}  // namespace drelvan::cli
