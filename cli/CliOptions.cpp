#include "cli/CliOptions.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>

#include "backends/BackendRegistry.h"
#include "cli/ChipCommandLine.h"
#include "cli/FilesApart.h"
#include "port/PortName.h"

namespace drelvan::cli {

const char* UsageText() {
  static const std::string text = std::string("usage: drelvan-cli [options] erase\n") +
         "       drelvan-cli [options] flash-hex FILE\n"
         "       drelvan-cli [options] flash-bin FILE\n" + ChipJobsUsage +
         "       drelvan-cli ports  the serial ports of this system and the --port name of each,\n"
         "                          FT232R adapters too (none is opened); marks drivers whose\n"
         "                          break is unreliable\n"
         "  --port PORT        COM1..COM9, a device path such as /dev/ttyUSB0, or sim\n"
         "                     (a simulated AT89S8252 on a virtual port). Every job needs one.\n"
         "                     ftdi: the first FT232R (USB 0403:6001) in synchronous bit-bang mode,\n"
         "                     paced by the adapter's own clock (TXD, RTS, DTR, CTS pins as the\n"
         "                     serial wiring); ftdi:SERIAL the one with that serial number;\n"
         "                     ftdi-sim the same back end into the simulated chip\n"
         "  --invert PINS      with an FT232R: the pins (DTR,RTS,TXD,CTS, any of them) that an\n"
         "                     inverting level shifter turns over\n"
         "  --fast             with --port sim: the virtual clock, so the waits take no real time\n"
         "  --trace FILE       write every line change as VCD (signals RST, SCK, MOSI, and MISO\n"
         "                     as read when the job reads; 1 ns)\n" +
         ChipOptionsUsage +
         "  --image-in FILE    with --port sim: the chip's 8192-byte memory before the job\n"
         "  --image-out FILE   with --port sim: write the chip's 8192-byte memory after the job\n"
         "  --sim-fault KIND   with --port sim: absent | busy | refuse | unplug:N (N line changes\n"
         "                     succeed, counted over the whole run) | no-break (an adapter that\n"
         "                     refuses breaks) | fake-break (a 196 ms break) | stuck:ADDR (a code\n"
         "                     byte, hex as listed, whose writes do not take; the one option\n"
         "                     that may be given more than once);\n"
         "                     with --port ftdi-sim: absent | unplug:N (N transfers succeed) |\n"
         "                     stuck:ADDR\n"
         "  --sim-line-us N    with --port sim: each line change takes N us, as through a USB\n"
         "                     adapter (about 125 to 1000 for each change); with --fast too\n"
         "  --quiet            no listing\n"
#if defined(_WIN32)
         "  --help, --version\n"
#else
         "  --help, --version  (the manual: man drelvan-cli)\n"
#endif
         "Every option may be given once. An output file (--trace, --image-out, --eeprom-out, a\n"
         "read job's FILE) that is one of the run's input files or another output is refused.\n"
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
    "eeprom-read FILE, eeprom-verify FILE (these six with --miso cts), eeprom-write FILE, lock MODE or ports";

namespace {

long ParseCount(const std::string& option, const std::string& text) {
  long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    throw UsageError(option + " needs a number, not '" + text + "'");
  }
  return value;
}

FtdiInversion ParseInversion(const std::string& text) {
  FtdiInversion inversion;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string pin = text.substr(at, comma - at);
    bool* const inverted = pin == "DTR"   ? &inversion.dtr
                           : pin == "RTS" ? &inversion.rts
                           : pin == "TXD" ? &inversion.txd
                           : pin == "CTS" ? &inversion.cts
                                          : nullptr;
    if (inverted && *inverted) throw UsageError("--invert names " + pin + " twice");
    if (inverted) {
      *inverted = true;
    } else {
      throw UsageError("--invert takes pins among DTR,RTS,TXD,CTS, not '" + pin + "'");
    }
    at = comma + 1;
  }
  return inversion;
}

SimFault ParseFault(const std::string& text) {
  SimFault fault;
  if (text == "absent") {
    fault.kind = SimFault::Kind::Absent;
  } else if (text == "busy") {
    fault.kind = SimFault::Kind::Busy;
  } else if (text == "refuse") {
    fault.kind = SimFault::Kind::Refuse;
  } else if (text == "no-break") {
    fault.kind = SimFault::Kind::NoBreak;
  } else if (text == "fake-break") {
    fault.kind = SimFault::Kind::FakeBreak;
  } else if (text.rfind("unplug:", 0) == 0) {
    fault.kind = SimFault::Kind::Unplug;
    fault.afterCalls = ParseCount("--sim-fault unplug:N", text.substr(7));
  } else {
    throw UsageError("unknown --sim-fault '" + text +
                     "' (absent, busy, refuse, unplug:N, no-break, fake-break or stuck:ADDR)");
  }
  return fault;
}

}  // namespace

CliOptions ParseCommandLine(const std::vector<std::string>& args) {
  CliOptions options;
  std::vector<std::string> words;
  std::set<std::string> given;
  bool optionsEnded = false;  // after "--" every word is a job's word, also "-x.hex"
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
    // A second value would silently win over the first; only the stuck bytes add up.
    const bool adds = arg == "--sim-fault" && i + 1 < args.size() && args[i + 1].rfind("stuck:", 0) == 0;
    if (arg.size() > 1 && arg[0] == '-' && !adds && !given.insert(arg == "-h" ? "--help" : arg).second) {
      throw UsageError(arg + " is given twice");
    }
    if (ParseChipOption(args, i, options)) continue;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--port") {
      options.port = value();
    } else if (arg == "--fast") {
      options.fast = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--trace") {
      options.trace = value();
    } else if (arg == "--image-in") {
      options.imageIn = value();
    } else if (arg == "--image-out") {
      options.imageOut = value();
    } else if (arg == "--sim-fault") {
      options.fault = ParseFault(value());
    } else if (arg == "--invert") {
      options.invert = ParseInversion(value());
      options.inverted = true;
    } else if (arg == "--sim-line-us") {
      options.simLineUs = ParseCount(arg, value());
    } else if (arg.size() > 1 && arg[0] == '-') {
      const bool maybeFile = arg[1] != '-';
      throw UsageError("unknown option " + arg +
                       (maybeFile ? " (a file whose name begins with - goes after --, or as ./" + arg + ")" : ""));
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
  if (job == "erase") {
    options.job = JobKind::Erase;
    if (words.size() != 1) throw UsageError("erase takes no file");
  } else if (job == "flash-hex" || job == "flash-bin") {
    options.job = job == "flash-hex" ? JobKind::FlashHex : JobKind::FlashBin;
    if (words.size() != 2) throw UsageError(job + " takes one FILE");
    options.file = words[1];
  } else if (!ParseChipJob(words, options)) {
    throw UsageError("unknown job '" + job + "' (" + JobList + ")");
  }

  if (given.count("--port") == 0) throw UsageError("--port is required");
  const auto portName = ParsePortName(options.port);
  if (!portName) {
    throw UsageError("--port takes " + PortNamesText() + ", not '" + options.port + "'");
  }
  options.portName = *portName;
  if (options.inverted && !options.portName.IsFtdi()) {
    throw UsageError("--invert needs an FT232R port (ftdi, ftdi:SERIAL or ftdi-sim): a serial port's lines keep their RS-232 sense");
  }
  if (options.portName.kind == PortName::Kind::FtdiSim) {
    const auto kind = options.fault.kind;
    if (kind != SimFault::Kind::None && kind != SimFault::Kind::Absent && kind != SimFault::Kind::Unplug) {
      throw UsageError("with --port ftdi-sim, --sim-fault takes absent or unplug:N (N transfers succeed)");
    }
    if (options.simLineUs != 0) throw UsageError("--sim-line-us needs --port sim: the FT232R's lines cost no request each");
    if (options.fast) throw UsageError("--fast needs --port sim: the time of ftdi-sim is its samples, never the wall clock");
  }
  if (!options.Simulated()) {
    if (options.fast) throw UsageError("--fast needs --port sim");
    if (options.imageIn || options.imageOut) throw UsageError("--image-in and --image-out need --port sim");
    if (options.fault.kind != SimFault::Kind::None) throw UsageError("--sim-fault needs --port sim");
    if (options.simLineUs != 0) throw UsageError("--sim-line-us needs --port sim");
  }
  CheckChipOptions(options);
  CheckFilesApart(options);
  return options;
}

}  // namespace drelvan::cli
