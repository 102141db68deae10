#pragma once

#include <cstdint>
#include <vector>

#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "links/ftdi/FtdiLink.h"
#include "links/ftdi/FtdiPins.h"
#include "port/ftdi/FtdiSampleStream.h"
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
// MISO on CTS, the chip's pins on the stream with their clock started as the program has it, and
// the FT232R's link on them.
struct FtdiRig {
  ChipModel chip;
  SimFtdiBench bench;
  FtdiSampleStream stream;
  FtdiPins pins{stream};
  // Messages name the adapter COM2, as the tests' serial ports.
  FtdiLink com2{pins, PortChoice(2)};
  TextLines text;
  ProgressLog log{text};

  explicit FtdiRig(FtdiInversion inversion = {})
      : bench(Bench(chip, inversion)), stream(SimFtdiTransport::Opener(bench), "ftdi", inversion) {
    pins.StartClock();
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
