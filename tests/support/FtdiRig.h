#pragma once

#include <cstdint>
#include <vector>

#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "port/ftdi/FtdiPlatform.h"
#include "port/SerialLines.h"
#include "links/bitbang/BitBangLink.h"
#include "sim/ChipModel.h"
#include "sim/SimFtdiTransport.h"

namespace drelvan::test {

// The clock models of the simulated adapter that reach the rates a job asks for, by name.
struct NamedSimClock {
  const char* name;
  SimFtdiClock clock;
};
inline constexpr NamedSimClock AdapterClocks[] = {{"nominal", SimFtdiClock::Nominal},
                                                  {"x4", SimFtdiClock::Times4},
                                                  {"x16", SimFtdiClock::Times16},
                                                  {"slower", SimFtdiClock::Slower}};

// A simulated FT232R bench: the sample stream through the test transport into a chip model, its
// MISO on CTS, with the timer started as the program has it.
struct FtdiRig {
  ChipModel chip;
  SimFtdiBench bench;
  FtdiPlatform platform;
  SerialLines lines{platform};
  // The adapter is COM1 to the driver; the tests name it COM2, as their serial ports.
  BitBangLink com2{lines, PortChoice(2)};
  TextLines text;
  ProgressLog log{text};

  explicit FtdiRig(FtdiInversion inversion = {})
      : bench(Bench(chip, inversion)), platform(SimFtdiTransport::Opener(bench), "ftdi", inversion) {
    lines.StartTimer();
  }

 private:
  static SimFtdiBench Bench(ChipModel& chip, FtdiInversion inversion) {
    SimFtdiBench bench;
    bench.device = &chip;
    bench.cts = &chip;
    bench.inversion = inversion;
    return bench;
  }
};

}  // namespace drelvan::test
