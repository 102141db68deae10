#pragma once

// A pseudo-terminal driven as a serial port: the preloaded library (pseudoserial.c) answers the
// modem-line and break calls a pty lacks and records each change, and what crossed the port is
// replayed into the chip model, whose memory and timing checks then judge it.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/ChipModel.h"
#include "sim/LineLevels.h"
#include "tests/support/PseudoTerminal.h"

namespace drelvan::test {

// One call the library answered, as it recorded it.
struct PortRecord {
  std::int64_t ns = 0;  // CLOCK_MONOTONIC
  std::string pty;      // "pts/3"
  std::string call;     // "start", "TIOCMBIS", "TIOCMBIC", "TIOCMSET", "TIOCSBRK", "TIOCCBRK", "close"
  LineLevels levels;    // the port's lines after the call
  int error = 0;        // the errno of a refused call

  // A call that sets a line, as against the pty's first use and its closing.
  bool SetsALine() const { return call != "start" && call != "close"; }
};

// What crossed a port in one job, split where the job began: the calls before it are the
// opening's (the configuration clearing DTR and RTS), the last jobCalls line calls the job's.
struct PortCrossing {
  LineLevels beforeJob;               // the lines as the opening left them
  std::vector<LineLevels> jobLevels;  // the lines after each of the job's calls
  bool closed = false;                // the port's last record is its closing, all lines low
  std::string problem;                // why the records cannot be split so; empty when they can
};

PortCrossing SplitAtJob(const std::vector<PortRecord>& records, std::size_t jobCalls);

// A pseudo-terminal whose calls the library records into a file of the test's own folder.
class PseudoSerialPort {
 public:
  PseudoSerialPort();

  PseudoTerminal& Terminal() { return pty_; }
  const std::string& Path() const { return pty_.Path(); }
  const std::string& LogPath() const { return log_; }

  // The shell's assignments that run a program with the library on this port's log; refuse is
  // the library's DRELVAN_PSEUDOSERIAL_REFUSE ("TIOCSBRK:22"), if any.
  std::string Environment(const std::string& refuse = "") const;
  // The records of this port, in order.
  std::vector<PortRecord> Records() const;
  // Every change of the lines, in order and with its time, into the chip.
  void ReplayInto(ChipModel& chip) const;

 private:
  PseudoTerminal pty_;
  std::string log_;
};

// The library built beside the suites.
const char* PseudoSerialLibrary();
// Whether the library is in this process.
bool PseudoSerialLoaded();
// Starts this program again with the library preloaded, unless it already is: for a process
// that drives a pty itself (the window test, the benchmark). Returns only when it is loaded.
void PreloadIntoThisProcess(char** argv);

// The times between the line calls that crossed a port, in microseconds.
std::vector<double> LineCallGapsUs(const std::vector<PortRecord>& records);

// The Windows build's drelvan-cli.exe under Wine, on the Windows build's own Wine prefix. A port
// is linked into dosdevices/ under a name that is no COM port and opened as \\.\name, so that no
// path can lead to a real serial port.
class WineCli {
 public:
  WineCli();

  static std::string Program();
  // Why the Windows program cannot be run here; empty when it can.
  static std::string Missing();

  // Makes the prefix if need be and links the port into it; the name to give --port, empty when
  // the link cannot be made.
  std::string Link(PseudoSerialPort& port) const;
  // The shell command that runs the program with these arguments on a port of the library,
  // which refuses the calls that refuse names (PseudoSerialPort::Environment).
  std::string Command(const PseudoSerialPort& port, const std::vector<std::string>& args,
                      const std::string& refuse = "") const;
  // The Win32 window on a port (tests/win32/window_on_port_main.cpp), and why it cannot be run
  // here; it needs a display, which xvfb-run gives it.
  static std::string WindowProgram();
  static std::string WindowMissing();
  // The shell command that runs the window's Flash hex of file on a port of the library.
  std::string WindowCommand(const PseudoSerialPort& port, const std::string& name, const std::string& file) const;
  // The Wine server opens a device without O_NOCTTY, so a pty becomes its controlling terminal
  // and closing the pty would hang the server up: let the server end first.
  void WaitForServer() const;

 private:
  std::string Environment() const;

  std::string prefix_;
};

}  // namespace drelvan::test
