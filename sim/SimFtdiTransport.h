#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "port/ftdi/FtdiInversion.h"
#include "port/ftdi/FtdiTransport.h"
#include "sim/CtsSource.h"
#include "sim/LineLevels.h"

namespace drelvan {

// How the simulated adapter's sample clock follows the baud figure its driver is given (taken
// as the baud rate, with no factor of its own). Published figures disagree, so the tests run
// under each.
enum class SimFtdiClock {
  Nominal,   // one sample per baud
  Times4,    // four per baud
  Times16,   // sixteen per baud, up to the chip's 3 MHz
  Slower,    // 0.6 samples per baud
  UsbPaced,  // SimUsbPacedRate whatever the figure
};
inline constexpr double SimUsbPacedRate = 48'000;
// What each transfer costs the host on top of its samples: the round trip for its inputs.
inline constexpr std::int64_t SimTransferNs = 1'000'000;
// Transfers the simulated adapter's driver keeps going at once: one clocking, the next queued
// behind it (the adapter's own buffers hold far less than a chunk, so more would only wait).
inline constexpr std::size_t SimMostInFlight = 2;

// What the simulated FT232R is wired to, and how it fails.
struct SimFtdiBench {
  LineListener* device = nullptr;  // the chip on DTR, RTS and TXD
  CtsSource* cts = nullptr;        // its MISO on CTS; none: the pin floats high
  FtdiInversion inversion;         // the level shifter between them
  bool absent = false;             // no adapter at the open
  long failAfterWrites = -1;       // stream writes that succeed over the run before every further one fails
  bool unplugged = false;          // it has been, and stays so
  SimFtdiClock clock = SimFtdiClock::Nominal;
  // What USB carries, out and in together: the sample clock runs no faster than its bytes come
  // and go (a byte out and 64/62 of one in a sample), whatever the figure; a slower bus (a busy
  // hub) paces it sooner.
  double usbBytesPerSecond = FtdiUsbBytesPerSecond;
  // What happened, for the tests and the benchmark.
  long opens = 0;
  long closes = 0;
  long writes = 0;        // every transfer, the calibration's too
  long streamWrites = 0;  // those since the calibration: the stream's
  long allStreamWrites = 0;  // every stream's, over all the opens
  std::size_t mostInFlight = 0;  // the most transfers started and not collected at once
  std::int64_t streamStartNs = 0;  // the host's clock when the last stream began
  std::int64_t streamsNs = 0;      // the host's time in every stream to its close, calibrations left out
  std::int64_t samples = 0;
  std::vector<std::size_t> writeSizes;
  std::vector<int> bauds;  // every figure set
  double sampleRate = 0;   // the samples a second the last figure gave, USB's pace included
  double chipNs = 0;       // the host's clock when the adapter has clocked all it was given
  std::int64_t hostNs = 0; // the host's: the samples and each transfer's cost
};

// An FT232R in synchronous bit-bang mode, simulated: each sample written is one period of the
// clock model's rate at the figure set, handed to the chip as the lines it makes; the host's
// clock sees each transfer cost SimTransferNs on top. As the adapter does, it reads its pins just
// before it sets each sample, so the input that comes back with a sample holds CTS as the chip's
// MISO stood at the end of the sample before.
class SimFtdiTransport : public FtdiTransport {
 public:
  explicit SimFtdiTransport(SimFtdiBench& bench) : bench_(bench) {}

  // An opener for FtdiSampleStream; throws as libftdi1 would when the bench has no adapter.
  static FtdiOpener Opener(SimFtdiBench& bench);

  // A transfer started while the adapter still clocks another follows it with no gap; its
  // inputs are back SimTransferNs after its last sample. Write is a start and its collection.
  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override;
  void Start(const std::vector<std::uint8_t>& samples) override;
  std::vector<std::uint8_t> Collect() override;
  std::size_t MostTransfersInFlight() const override { return SimMostInFlight; }
  void SetBaudRate(int baud) override;
  std::int64_t NowNs() override { return bench_.hostNs; }
  // Every transfer costs the same SimTransferNs: its end is exact.
  std::int64_t WriteEndUncertaintyNs() const override { return 0; }
  void StreamStarts() override;
  void Close() noexcept override;

 private:
  SimFtdiBench& bench_;
  bool closed_ = false;
  bool streaming_ = false;
  LineLevels lines_;
  std::uint8_t outputs_ = 0;  // the pins of the last sample (all low before the first)
  struct Started {
    std::vector<std::uint8_t> input;
    std::int64_t backNs;  // the host's clock when its inputs are back
  };
  std::deque<Started> started_;
  double periodNs_ = 1e9 / 9600;  // as after a serial port's open
};

}  // namespace drelvan
