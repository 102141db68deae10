#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backends/Backend.h"
#include "cli/ChipOptions.h"
#include "port/ftdi/FtdiInversion.h"
#include "port/PortName.h"

namespace drelvan::cli {

enum class JobKind {
  Erase, FlashHex, FlashBin,
  // With the chip's MISO on CTS, and the EEPROM and lock bits (cli/ChipCommandLine.h).
  VerifyHex, VerifyBin, ReadHex, ReadBin, EepromWrite, EepromRead, EepromVerify, Lock,
};

struct CliOptions {
  bool help = false;
  bool version = false;
  bool listPorts = false;  // "ports": list the system's serial ports, run no job
  JobKind job = JobKind::Erase;
  std::string file;  // flash jobs
  std::string port;  // as given: any name the back-end registry takes
  PortName portName;
  bool fast = false;
  bool quiet = false;
  std::optional<std::string> trace;
  ChipOptions chip;  // the fourth wire, the EEPROM, the lock bits
  std::optional<std::string> imageIn;
  std::optional<std::string> imageOut;
  SimFault fault;
  bool installBridge = false;  // "bridge-install": upload the bridge firmware through the board's bootloader
  std::string firmware;        // --firmware: bridge-install's file instead of the bundled one
  long baud = 0;       // --baud: a bridge board's rate; 0 for its default
  long simLineUs = 0;  // what each line change of the simulated port costs, in microseconds
  // --crystal: the chip's crystal, whose clock phases the link then keeps to; none, the slow ones.
  std::optional<double> crystalMhz;
  // --sim-crystal: the simulated chip's crystal, which its phases are checked against.
  std::optional<double> simCrystalMhz;

  FtdiInversion invert;  // --invert: the pins an inverting level shifter turns over (FT232R only)
  bool inverted = false;

  // A simulated chip on the end: the virtual serial port or the FT232R back end's test transport.
  bool Simulated() const {
    return portName.kind == PortName::Kind::Simulator || portName.kind == PortName::Kind::FtdiSim;
  }
};

// A command line that makes no sense; the program prints it with the usage and exits 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

CliOptions ParseCommandLine(const std::vector<std::string>& args);
const char* UsageText();

}  // namespace drelvan::cli
