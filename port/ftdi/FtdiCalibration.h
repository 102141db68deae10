#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "port/ftdi/FtdiTransport.h"

namespace drelvan {

// The lengths of the two idle streams a measurement times, in seconds at the rate expected. The
// rate is their difference in samples over their difference in time, so what every transfer
// costs on top (USB start-up, the latency timer, the wait for a full RX FIFO) cancels out. The
// search runs each at least twice (up to four times while the two fastest disagree); the figure
// chosen and its half are timed until the two fastest runs of each stream agree (at most six
// runs), and the fastest is taken: a stream that stood still a while comes out longer, never
// shorter, so the rate is never taken below the adapter's clock for a stall.
inline constexpr double FtdiShortStreamS = 0.05;
inline constexpr double FtdiLongStreamS = 0.2;
// How far below the wanted rate the one chosen may be, and what doubling the divisor may leave
// of half the rate.
inline constexpr double FtdiRateBelow = 0.03;
inline constexpr double FtdiDoublingTolerance = 0.05;
struct FtdiRateMeasurement {
  int baud = 0;          // the figure the driver was given
  // The fastest the samples a second at it can be, given that each stream's end is known only
  // to the transport's WriteEndUncertaintyNs: no wait counted at this rate comes out short.
  double rate = 0;
  double timedRate = 0;  // the samples over the times as measured
};

// What the calibration chose, and what it measured on the way.
struct FtdiCalibration {
  int baud = 0;
  double rate = 0;          // the samples a second at that figure: the stream's clock
  double halvedRate = 0;    // at half the figure (twice the divisor)
  std::vector<FtdiRateMeasurement> measured;
  std::int64_t samples = 0; // the idle samples it took
  long transfers = 0;
  // A faster rate the open asked for first (a crystal's short phases) and why the adapter did
  // not reach it, when it fell back to FtdiSampleRate; 0 and empty when the first one asked held.
  double fasterAsked = 0;
  std::string fasterRefused;
};

// Finds the baud figure at which the adapter clocks at most the wanted samples a second, and no
// more than FtdiRateBelow under it, by timing idle streams of this sample on the transport's
// clock, and leaves the adapter set to it. The adapter's driver decides how a figure becomes a
// divisor and the chip how a divisor becomes a sample clock; the figures published for both
// disagree, so nothing but the measurement is taken for granted. A divisor is accepted only if
// doubling it halves the rate, as it does for the adapter's own clock and not for one paced by
// USB: the rate at half the figure must be half, within FtdiDoublingTolerance either way. Throws
// a DrelvanError that says what was measured when no figure passes.
FtdiCalibration CalibrateFtdi(FtdiTransport& transport, std::uint8_t idle, double wanted);

// For the user, where the open fell back from a faster rate asked: what it asked, what it
// calibrated to instead and why; nothing where the rate asked held.
std::optional<std::string> FasterRateRefused(const FtdiCalibration& calibration);

}  // namespace drelvan
