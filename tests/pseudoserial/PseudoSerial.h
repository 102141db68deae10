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

}  // namespace drelvan::test
