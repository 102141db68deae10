#pragma once

#include <string>
#include <vector>

#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "port/SerialLines.h"
#include "links/bitbang/BitBangLink.h"
#include "links/bitbang/SerialPins.h"
#include "sim/ChipModel.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {

struct RigSetup {
  PortState com1 = PortState::Absent;
  PortState com2 = PortState::Free;  // the simulated chip hangs on COM2
  bool realClock = false;            // the machine's clock instead of the virtual one
  bool startTimer = true;            // as the program has it after start-up
  bool recordCalls = true;
};

// A simulated bench: COM2 with an AT89S8252 on it, COM1 absent, the virtual clock, and a
// started timer, unless the setup says otherwise.
struct SimRig {
  VirtualClock clock;  // the counter when the setup does not ask for the real one
  RealClock realClock;
  SimPlatform platform;
  ChipModel chip;
  InterruptRequest interrupt;  // what the lines' jobs answer to
  SerialLines lines{platform, interrupt};
  // The chip's pins on those lines, for the shifting code on its own.
  SerialPins pins{lines};
  // The bit-bang link a job runs on, on each port.
  BitBangLink com1{lines, PortChoice(1)};
  BitBangLink com2{lines, PortChoice(2)};
  TextLines text;
  ProgressLog log{text};

  explicit SimRig(const RigSetup& setup = {});

  VirtualPort& Com2() { return platform.Port("COM2"); }
  // Requests an interrupt right after COM2's line change number n, and after every later one.
  void InterruptAfter(long n) {
    Com2().interruptAfter = n;
    Com2().interrupt = &interrupt;
  }

  // The line changes the platform accepted, in order.
  std::vector<LineChange> AcceptedChanges() const;
  // Every line change asked for, accepted or not.
  std::vector<LineChange> AllEscapes() const;
  // The devices opened, in order.
  std::vector<std::string> Opened() const;
};

// The lines LineCount() counts, read back through the log.
std::vector<std::string> Listing(const ProgressLog& log);

}  // namespace drelvan::test
