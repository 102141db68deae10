#include "cli/CliOptions.h"

#include <set>
#include <string>

#include "backends/BackendRegistry.h"
#include "backends/bridge/BridgeBackend.h"
#include "cli/ChipCommandLine.h"
#include "cli/FilesApart.h"
#include "cli/OptionTable.h"

namespace drelvan::cli {

const char* UsageText() {
  static const std::string text = std::string("usage: drelvan-cli [options] erase\n") +
         "       drelvan-cli [options] flash-hex FILE\n"
         "       drelvan-cli [options] flash-bin FILE\n" + ChipJobsUsage +
         "       drelvan-cli [options] check  tries the wiring: with --miso cts proves the whole\n"
         "                          loop or says what to look at (docs/wiring.md, Troubleshooting)\n"
         "       drelvan-cli ports  the serial ports of this system and the --port name of each,\n"
         "                          FT232R adapters too (none is opened); marks drivers whose\n"
         "                          break is unreliable\n"
         "       drelvan-cli --port PORT [--firmware FILE] [--baud N] [--quiet] bridge-install\n"
         "                          the bridge firmware into an Arduino Uno or Nano on PORT,\n"
         "                          through its bootloader; it takes no other option\n" +
         OptionsUsage() +
#if defined(_WIN32)
         "  --help, --version\n"
#else
         "  --help, --version  (the manual: man drelvan-cli)\n"
#endif
         "Every option may be given once (--sim-fault stuck:ADDR once for each ADDR). An output\n"
         "file (--trace, --image-out, --eeprom-out, a read job's FILE) that is one of the run's\n"
         "input files or another output, or where stdout goes while a job lists, is refused, and\n"
         "so is an empty file name: before a line moves.\n"
         "Ctrl-C or SIGTERM (or a closed terminal, or a pipe whose reader has gone) stops a job\n"
         "cleanly: the byte or instruction being written and its wait are finished, the lines are\n"
         "released and the port is closed; stderr says how far the job came. A second Ctrl-C does\n"
         "not cut the release short. A listing that cannot be written stops the job the same way.\n"
         "Exit status: 0 done, 1 failed, 2 bad command line, 130 after Ctrl-C, 143 after SIGTERM,\n"
         "129 after a closed terminal, 141 after a closed pipe (on Windows 130 after every console\n"
         "event).\n";
  return text.c_str();
}

const char* const JobList =
    "erase, flash-hex FILE, flash-bin FILE, verify-hex FILE, verify-bin FILE, read-hex FILE, read-bin FILE, "
    "eeprom-read FILE, eeprom-verify FILE, identify (these seven with --miso cts), eeprom-write FILE, lock MODE, "
    "check, ports or bridge-install";

namespace {

// What bridge-install does with: the board's port, the firmware to put on it, and the steps said.
const std::set<std::string> BridgeInstallOptions{"--port", "--firmware", "--baud", "--quiet"};

}  // namespace

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> words;
  std::set<std::string> given;  // every option on the line
  std::set<std::string> once;   // those given with a value that does not add up
  bool optionsEnded = false;  // after "--" every word is a job's word, also "-x.hex"
  // The chip first, wherever --chip stands: --crystal's range and lock's MODE are the chip's.
  // A name it does not take is refused where the option is taken in turn.
  for (std::size_t i = 0; i + 1 < args.size() && args[i] != "--"; ++i) {
    if (args[i] != "--chip") continue;
    try {
      FindOption("--chip")->take(options, args[i + 1]);
    } catch (const UsageError&) {
    }
    options.chipGiven = false;
    break;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg == "--") {
      if (optionsEnded) words.push_back(arg);
      optionsEnded = true;
      continue;
    }
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    if (arg.size() > 1 && arg[0] == '-') {
      const OptionSpec* option = FindOption(arg);
      if (!option) {
        const bool maybeFile = arg[1] != '-';
        throw UsageError("unknown option " + arg +
                         (maybeFile ? " (a file whose name begins with - goes after --, or as ./" + arg + ")" : ""));
      }
      // A second value would silently win over the first, but for values that add up.
      const bool addsUp = option->addsUp && i + 1 < args.size() && option->addsUp(args[i + 1]);
      if (!addsUp && !once.insert(option->name).second) throw UsageError(arg + " is given twice");
      given.insert(option->name);
      if (option->value.empty()) {
        option->take(options, std::string());
        continue;
      }
      const std::string taken = value();
      // "--trace --fast erase": the option's value forgotten, and the next option taken for it.
      if (FindOption(taken)) {
        // Only a file may be named like an option, and "./" is how to give it.
        if (option->value == "FILE") {
          throw UsageError(arg + " needs a FILE, not the option " + taken + " (a file of that name goes as ./" + taken + ")");
        }
        throw UsageError(arg + " needs a value (" + option->value + "), not the option " + taken);
      }
      option->take(options, taken);
    } else {
      words.push_back(arg);
    }
  }
  if (options.help || options.version) return options;

  if (words.empty()) throw UsageError(std::string("no job given: ") + JobList);
  const std::string& job = words[0];
  if (job == "ports") {
    if (words.size() != 1) throw UsageError("ports takes nothing more");
    if (!given.empty()) throw UsageError("ports takes no options: it opens no port");
    options.listPorts = true;
    return options;
  }
  if (job == "bridge-install") {
    if (words.size() != 1) throw UsageError("bridge-install takes no file: it uploads the bundled firmware (--firmware FILE for another)");
    // Every other option would be taken and then do nothing: no chip is on the board's end.
    for (const std::string& option : given) {
      if (!BridgeInstallOptions.contains(option)) {
        throw UsageError("bridge-install takes only --port, --firmware, --baud and --quiet, not " + option);
      }
    }
    if (given.count("--port") == 0) throw UsageError("--port is required");
    // COM10 and above name no port for the chip's jobs, but a board's USB serial port is often one.
    const std::optional<std::string> board = BridgeBoardPort(options.port);
    if (!board) {
      throw UsageError("bridge-install takes a serial port (bridge:PORT, COMn or a device path), not '" + options.port + "'");
    }
    options.boardPort = *board;
    options.installBridge = true;
    return options;
  }
  if (!options.firmware.empty()) throw UsageError("--firmware goes with bridge-install");
  if (job == "erase") {
    options.job = JobKind::Erase;
    if (words.size() != 1) throw UsageError("erase takes no file");
  } else if (job == "flash-hex" || job == "flash-bin") {
    options.job = job == "flash-hex" ? JobKind::FlashHex : JobKind::FlashBin;
    if (words.size() != 2) throw UsageError(job + " takes one FILE");
    options.file = words[1];
  } else if (job == "check") {
    options.job = JobKind::Check;
    if (words.size() != 1) throw UsageError("check takes no file");
  } else if (!ParseChipJob(words, options)) {
    throw UsageError("unknown job '" + job + "' (" + JobList + ")");
  }
  // An empty name would be found out only when the file is opened: for an output, after the
  // whole job has run.
  if (options.job != JobKind::Lock && words.size() == 2 && options.file.empty()) {
    throw UsageError(job + " takes one FILE, not an empty name");
  }

  if (given.count("--port") == 0) throw UsageError("--port is required");
  options.backend = FindBackend(options.port);
  if (!options.backend) {
    throw UsageError("--port takes " + PortNamesText() + ", not '" + options.port + "'");
  }
  // The options only some back ends take: the port's entry says which, and why not.
  if (const std::optional<std::string> refused = RefusedOption(*options.backend, options.backendOptions, BackendOptionsAsListed())) {
    throw UsageError(*refused);
  }
  const std::string simulatedPorts = " --port " + SimulatedChipPortsText();
  if (!options.Simulated() && (options.imageIn || options.imageOut)) {
    throw UsageError("--image-in and --image-out need" + simulatedPorts);
  }
  if (const char* itself = options.backend->drivesChipItself) {
    // The programmer reads the chip's MISO itself, and drives the lines the trace would record.
    options.chip.misoOnCts = true;
    if (options.trace) throw UsageError(std::string("--trace needs a port whose lines this program drives: ") + itself);
  }
  if (!options.Simulated() && options.simCrystalMhz) throw UsageError("--sim-crystal needs" + simulatedPorts);
  if (options.crystalMhz && WritesFromAFile(options.job)) {
    // A crystal slower than the one given makes the chip miss bits; only reading back shows it.
    if (!options.chip.misoOnCts) {
      throw UsageError("--crystal has every write read back (--verify): it needs the chip's MISO wired to CTS (--miso cts)");
    }
    // --changed reads back every byte it writes, and has read the others before.
    if (!options.chip.changed) options.chip.verify = true;
  }
  CheckChipOptions(options);
  CheckFilesApart(options);
  return options;
}

}  // namespace drelvan::cli
