#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/Backend.h"
#include "base/ChipDescription.h"
#include "base/ChipTable.h"
#include "cli/ChipOptions.h"

namespace drelvan::cli {

enum class JobKind {
  Erase, FlashHex, FlashBin,
  // With the chip's MISO on CTS, and the EEPROM and lock bits (cli/ChipCommandLine.h).
  VerifyHex, VerifyBin, ReadHex, ReadBin, EepromWrite, EepromRead, EepromVerify, Lock,
  // Which chip is on the end, from Programming Enable's answer and the signature (--miso cts).
  Identify,
  // The wiring check (cli/CheckCommand.h).
  Check,
};

// The chip a run is for unless the command line names another, and the one the usage and --help
// speak of: the one place the command line says which description it uses.
inline constexpr const ChipDescription* DefaultChip = &At89s8252;
// The chip identify and --chip auto probe as: the AT89S52, whose Programming Enable answers and
// whose entry (SCK low before RST) every chip of the family takes; its 8 KB are also the most
// that auto can find, so a file is checked against them before the probe.
inline constexpr const ChipDescription* AutoProbeChip = &At89s52;

struct CliOptions {
  bool help = false;
  bool version = false;
  bool listPorts = false;  // "ports": list the system's serial ports, run no job
  JobKind job = JobKind::Erase;
  std::string file;  // flash jobs
  std::string port;  // as given: any name the back-end registry takes
  const BackendEntry* backend = nullptr;  // the port's entry in the registry, for a chip's job
  // The back-end options given (--invert, --baud, --fast, --sim-fault, ...), as the port's back
  // end reads them.
  BackendOptionValues backendOptions;
  bool quiet = false;
  std::optional<std::string> trace;
  ChipOptions chip;  // the fourth wire, the EEPROM, the lock bits
  // The chip the run is for: its sizes, lock modes, waits and crystals. With --chip auto, the
  // chip the probe speaks as (AutoProbeChip) until the run has found the chip.
  const ChipDescription* target = DefaultChip;
  bool chipGiven = false;  // --chip was given
  bool autoChip = false;   // --chip auto: the run finds the chip before its job (--miso cts)
  std::optional<std::string> imageIn;
  std::optional<std::string> imageOut;
  bool installBridge = false;  // "bridge-install": upload the bridge firmware through the board's bootloader
  std::string firmware;        // --firmware: bridge-install's file instead of the bundled one
  std::string boardPort;       // bridge-install's serial port: PORT of bridge:PORT, or the port as given
  // --crystal: the chip's crystal, whose clock phases the link then keeps to; none, the slow ones.
  std::optional<double> crystalMhz;
  // --sim-crystal: the simulated chip's crystal, which its phases are checked against.
  std::optional<double> simCrystalMhz;

  const ChipDescription& Target() const { return *target; }
  // A simulated chip on the end (the virtual serial port, the FT232R back end's test transport).
  bool Simulated() const { return backend && backend->simulatedChip; }
  // The run's time is the wall clock's: not a simulator's virtual clock, nor its samples.
  bool OnWallClock() const { return !backend || !backend->wallClock || backend->wallClock(backendOptions); }
};

// A command line that makes no sense; the program prints it with the usage and exits 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

CliOptions ParseCommandLine(const std::vector<std::string>& args);
const char* UsageText();

}  // namespace drelvan::cli
