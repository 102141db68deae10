#include "port/ftdi/FtdiCalibration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/DrelvanError.h"

namespace drelvan {

namespace {

// libftdi1 takes figures up to 3 MBd (or a quarter of that in bit-bang mode, which it scales
// by 4); a figure above this is no rate the chip can clock.
constexpr int MostBaud = 3'000'000;
constexpr int MeasuringRounds = 12;
// The runs of each stream a step of the search takes: at least two, and more while the two
// fastest disagree, up to MostSearchRuns; and the most that a measurement that counts takes. A
// host late to see a stream's end (a loaded machine) lengthens one run, seldom two alike: the
// fastest of runs that agree steers the search where one alone would send it off by the delay,
// and a search that wanders for the noise never settles in the window.
constexpr std::size_t SearchRuns = 2;
constexpr std::size_t MostSearchRuns = 4;
constexpr std::size_t MostRuns = 6;

std::string Rate(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", rate);
  return text;
}

class Calibrator {
 public:
  Calibrator(FtdiTransport& transport, std::uint8_t idle, FtdiCalibration& result)
      : transport_(transport), idle_(idle), result_(result) {}

  // The rate at this figure, from two idle streams sized for the rate expected, each run
  // SearchRuns times (more while they disagree), the fastest taken.
  FtdiRateMeasurement Measure(int baud, double expected) {
    transport_.SetBaudRate(baud);
    // Whole IN packets of inputs, so that no stream's last inputs wait for the latency timer.
    const double packets = std::max(4.0, std::round(FtdiShortStreamS * expected / FtdiPacketInputs));
    runs_ = Runs{baud, expected, static_cast<std::size_t>(packets * FtdiPacketInputs), 0, {}, {}};
    runs_.longSamples = runs_.shortSamples * static_cast<std::size_t>(FtdiLongStreamS / FtdiShortStreamS);
    const double uncertainty = Uncertainty();
    while (runs_.longs.size() < SearchRuns ||
           (runs_.longs.size() < MostSearchRuns && !(Agree(runs_.shorts, uncertainty) && Agree(runs_.longs, uncertainty)))) {
      runs_.shorts.push_back(Time(runs_.shortSamples));
      runs_.longs.push_back(Time(runs_.longSamples));
    }
    return FromRuns();
  }

  // The last figure measured, its streams run again until the two fastest runs of each agree
  // (at most MostRuns), the fastest taken. A stream that stands still a while (USB busy, the host
  // late to keep it fed) only takes longer, and a long one, with more to stand for, more than a
  // short one: their difference would come out long and the rate low, and every wait counted at
  // it short. A stall would have to hit two runs alike to pass here.
  // The runs of the last figure measured, to confirm it after another.
  struct Runs {
    int baud = 0;
    double expected = 0;  // the rate the streams are sized for
    std::size_t shortSamples = 0;
    std::size_t longSamples = 0;
    std::vector<std::int64_t> shorts;
    std::vector<std::int64_t> longs;
  };
  Runs Saved() const { return runs_; }
  void Restore(const Runs& runs) {
    runs_ = runs;
    transport_.SetBaudRate(runs_.baud);
  }

  FtdiRateMeasurement Confirm() {
    const double uncertainty = Uncertainty();
    while (runs_.longs.size() < MostRuns && !(Agree(runs_.shorts, uncertainty) && Agree(runs_.longs, uncertainty))) {
      runs_.shorts.push_back(Time(runs_.shortSamples));
      runs_.longs.push_back(Time(runs_.longSamples));
    }
    return FromRuns();
  }

 private:

  double Uncertainty() const { return 2.0 * static_cast<double>(transport_.WriteEndUncertaintyNs()); }

  // Whether the two fastest times lie within what a stream's end is known to.
  static bool Agree(std::vector<std::int64_t> times, double uncertainty) {
    if (times.size() < 2) return false;
    std::sort(times.begin(), times.end());
    return static_cast<double>(times[1] - times[0]) <= uncertainty;
  }

  FtdiRateMeasurement FromRuns() {
    const double uncertainty = Uncertainty();
    const std::int64_t shortNs = *std::min_element(runs_.shorts.begin(), runs_.shorts.end());
    const std::int64_t longNs = *std::min_element(runs_.longs.begin(), runs_.longs.end());
    const double span = static_cast<double>(longNs - shortNs);
    if (span <= uncertainty) {
      throw DrelvanError("FT232R: the adapter's sample clock could not be measured: " + std::to_string(runs_.longSamples) +
                         " samples came back " + Rate(span / 1e3) + " us after " + std::to_string(runs_.shortSamples));
    }
    const auto difference = static_cast<double>(runs_.longSamples - runs_.shortSamples);
    const FtdiRateMeasurement measurement{runs_.baud, difference * 1e9 / (span - uncertainty), difference * 1e9 / span};
    result_.measured.push_back(measurement);
    return measurement;
  }

  std::int64_t Time(std::size_t samples) {
    const std::vector<std::uint8_t> stream(samples, idle_);
    FtdiStreamTimes times;
    transport_.WriteTimed(stream, times);
    const std::int64_t took = EarliestEnd(times, samples) - times.handedNs;
    result_.samples += static_cast<std::int64_t>(samples);
    ++result_.transfers;
    return took;
  }

  // The stream's end as its inputs' arrivals place it, where the last read alone would carry the
  // host's lateness in seeing it. An arrival comes no sooner than the inputs it brings, and the
  // rest of the stream follows them at the clock's rate: each arrival in the stream's last
  // stretch, with the time its remaining inputs take at that rate added, gives an end no earlier
  // than the clock's, and the earliest of them is the one the host was least late to see. (Where
  // the clock stood after it, the real end is later by the stand, and this one is still the
  // clock's: a stall does not lengthen the stream here.) The remaining inputs are timed at the
  // rate expected, which the search has not yet found; the stretch is a quarter of the short
  // stream, the same for both streams, so that error is small and alike in each stream's end,
  // and their difference nearly free of it.
  std::int64_t EarliestEnd(const FtdiStreamTimes& times, std::size_t samples) const {
    const std::size_t stretch = runs_.shortSamples / 4;
    std::int64_t end = times.arrivals.back().ns;
    for (const FtdiArrival& arrival : times.arrivals) {
      const std::size_t remaining = samples - std::min(samples, arrival.inputs);
      if (remaining > stretch) continue;
      const auto rest = static_cast<std::int64_t>(std::llround(static_cast<double>(remaining) * 1e9 / runs_.expected));
      end = std::min(end, arrival.ns + rest);
    }
    return end;
  }

  FtdiTransport& transport_;
  std::uint8_t idle_;
  FtdiCalibration& result_;
  Runs runs_;
};

[[noreturn]] void NotItsOwnClock(const FtdiRateMeasurement& one, const FtdiRateMeasurement& other) {
  throw DrelvanError("FT232R: the adapter's sample rate does not follow its divisor (" + Rate(one.rate) +
                     " samples a second at baud " + std::to_string(one.baud) + ", " + Rate(other.rate) + " at baud " +
                     std::to_string(other.baud) +
                     "): its samples are paced by USB, not by its clock, so they cannot time the chip");
}

// The calibration's own message after the adapter's name, which the sentence around it gives.
std::string Unprefixed(const std::string& reason) {
  const std::string prefix = "FT232R: ";
  return reason.rfind(prefix, 0) == 0 ? reason.substr(prefix.size()) : reason;
}

// The first of the wanted rate, a quarter and a sixteenth of it that the driver takes; the
// driver's refusal of the last where it takes none.
int FirstFigure(FtdiTransport& transport, double wanted) {
  for (const double share : {1.0, 0.25}) {
    const int baud = static_cast<int>(std::lround(wanted * share));
    try {
      transport.SetBaudRate(baud);
      return baud;
    } catch (const DrelvanError&) {
      // A figure the driver has no divisor for; the next is four times lower.
    }
  }
  const int last = static_cast<int>(std::lround(wanted / 16));
  transport.SetBaudRate(last);
  return last;
}

}  // namespace

FtdiCalibration CalibrateFtdi(FtdiTransport& transport, std::uint8_t idle, double wanted) {
  FtdiCalibration result;
  Calibrator calibrator(transport, idle, result);
  // Aimed a third of the way into the window: the divisor's steps (an eighth) and the
  // measurement's spread then still land inside it.
  const double aim = wanted * (1 - FtdiRateBelow / 3);
  // The first figure is the wanted rate itself: right for a driver and chip that clock one
  // sample per baud, and a start from which the measured rate scales the figure otherwise. A
  // driver may refuse it: libftdi1 scales a figure by 4 in bit-bang mode and refuses one that no
  // divisor comes near (under 2 only 1 and 1.5 are divisors of 3 MBd: 400 000 is 1.6 MBd), so the
  // start is then a quarter of it, or a sixteenth, the factors between figures and rates there are.
  int baud = FirstFigure(transport, wanted);
  double expected = wanted;
  std::optional<FtdiRateMeasurement> chosen;
  FtdiRateMeasurement halved;
  std::optional<FtdiRateMeasurement> last;
  std::optional<FtdiRateMeasurement> firstSlow;
  for (int round = 0; round < MeasuringRounds && !chosen; ++round) {
    FtdiRateMeasurement now = calibrator.Measure(baud, expected);
    const auto inWindow = [wanted](const FtdiRateMeasurement& m) {
      return m.rate <= wanted && m.rate >= wanted * (1 - FtdiRateBelow);
    };
    // The search takes a run of each stream; the figure it lands on and its half are timed
    // until the runs agree (the half first, so that the adapter then stands at the figure
    // chosen). Confirmed, the rate can only be the same or faster: above the window, the search
    // goes on from there.
    if (inWindow(now)) {
      const Calibrator::Runs runs = calibrator.Saved();
      calibrator.Measure(std::max(1, now.baud / 2), now.rate / 2);
      halved = calibrator.Confirm();
      calibrator.Restore(runs);
      now = calibrator.Confirm();
      if (inWindow(now)) {
        chosen = now;
        break;
      }
    }
    // Too slow, and a figure raised by a fifth or more since the first one too slow left the
    // rate where it was: no divisor is at work, and none will make it faster. Counted from the
    // first, not the last: steps of less than a fifth each (a rate just short of the one wanted)
    // add up. Too fast and stuck is USB keeping up no better than that: a lower figure still
    // brings the clock under it (below).
    if (now.rate < wanted) {
      if (firstSlow) {
        const double figureMoved = static_cast<double>(now.baud) / firstSlow->baud;
        const double rateMoved = now.rate / firstSlow->rate;
        if (figureMoved > 1.2 && rateMoved < 1 + FtdiDoublingTolerance) NotItsOwnClock(*firstSlow, now);
      } else {
        firstSlow = now;
      }
    }
    // Too fast, and a figure lowered by a fifth or more left the rate where it was: the clock
    // runs as fast as USB brings its samples, so the rate measured says nothing of how far above
    // it the clock is (a figure scaled 64 times, libftdi1's 4 and the chip's 16, is far above it
    // at a fast rate wanted); the figure then falls by steps of 8 until the rate follows it.
    const bool pacedAbove = last && now.rate > wanted && last->rate > wanted &&
                            static_cast<double>(last->baud) / now.baud > 1.2 &&
                            std::abs(now.rate / last->rate - 1) < FtdiDoublingTolerance;
    last = now;
    // The rate goes with the figure whatever the factor between them: aim just under the wanted
    // rate. A step too small to move the divisor moves the figure by one.
    const double scaled = pacedAbove ? std::floor(baud / 8.0) : std::floor(baud * aim / now.rate);
    int next = static_cast<int>(std::clamp(scaled, 1.0, static_cast<double>(MostBaud)));
    if (next == baud) next = now.rate > wanted ? baud - 1 : baud + 1;
    if (next < 1 || next > MostBaud) break;
    baud = next;
    expected = aim;
  }
  if (!chosen) {
    const FtdiRateMeasurement& end = result.measured.back();
    throw DrelvanError("FT232R: the adapter's sample rate could not be set to at most " + Rate(wanted) +
                       " a second and within " + Rate(FtdiRateBelow * 100) + " % of it: " + Rate(end.rate) +
                       " at baud " + std::to_string(end.baud) + " after " + std::to_string(result.measured.size()) +
                       " measurements");
  }
  // Doubling the divisor halves the figure.
  const double expectedHalf = chosen->rate * (chosen->baud / 2) / chosen->baud;
  if (std::abs(halved.rate / expectedHalf - 1) > FtdiDoublingTolerance) NotItsOwnClock(*chosen, halved);
  transport.SetBaudRate(chosen->baud);
  result.baud = chosen->baud;
  result.rate = chosen->rate;
  result.halvedRate = halved.rate;
  return result;
}

std::optional<std::string> FasterRateRefused(const FtdiCalibration& calibration) {
  if (calibration.fasterRefused.empty()) return std::nullopt;
  char sample[32];
  std::snprintf(sample, sizeof sample, "%.1f", 1e6 / calibration.rate);
  return "FT232R: the " + Rate(calibration.fasterAsked) + " samples a second asked for the crystal's phases were not " +
         "reached, so the open calibrated to " + Rate(calibration.rate) + " instead (each phase one sample of " + sample +
         " us, the job slower): " + Unprefixed(calibration.fasterRefused);
}

}  // namespace drelvan
