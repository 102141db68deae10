#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "port/ftdi/FtdiPlatform.h"
#include "port/ftdi/FtdiTransport.h"
#include "sim/CtsSource.h"
#include "sim/LineLevels.h"

namespace drelvan {

// What the simulated FT232R is wired to, and how it fails.
struct SimFtdiBench {
  LineListener* device = nullptr;  // the chip on DTR, RTS and TXD
  CtsSource* cts = nullptr;        // its MISO on CTS; none: the pin floats high
  FtdiInversion inversion;         // the level shifter between them
  bool absent = false;             // no adapter at the open
  long failAfterWrites = -1;       // writes that succeed before every further one fails
  // What happened, for the tests and the benchmark.
  long opens = 0;
  long closes = 0;
  long writes = 0;
  std::int64_t samples = 0;
  std::vector<std::size_t> writeSizes;
};

// An FT232R in synchronous bit-bang mode, simulated: each sample written is 10 us of the chip's
// time, handed to the chip as the lines it makes. As the adapter does, it reads its pins just
// before it sets each sample, so the input that comes back with a sample holds CTS as the chip's
// MISO stood at the end of the sample before.
class SimFtdiTransport : public FtdiTransport {
 public:
  explicit SimFtdiTransport(SimFtdiBench& bench) : bench_(bench) {}

  // An opener for FtdiPlatform; throws as libftdi1 would when the bench has no adapter.
  static FtdiOpener Opener(SimFtdiBench& bench);

  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override;
  void Close() noexcept override;

 private:
  SimFtdiBench& bench_;
  bool closed_ = false;
  LineLevels lines_;
  std::uint8_t outputs_ = 0;  // the pins of the last sample (all low before the first)
};

}  // namespace drelvan
