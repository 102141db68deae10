#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "port/ftdi/FtdiCalibration.h"
#include "port/ftdi/FtdiTransport.h"
#include "tests/support/ErrorText.h"

namespace drelvan::test {
namespace {

// An adapter whose clock is exactly what the test says of each figure, every transfer costing
// 1 ms on top, and the stream standing still for a while in the transfers the test picks (as a
// busy bus or a host late to feed it makes it): their ends known to the nanosecond.
class StallingTransport : public FtdiTransport {
 public:
  using RateOf = std::function<double(int baud)>;
  StallingTransport(RateOf rate, std::set<long> stalled, std::int64_t stallNs)
      : rate_(std::move(rate)), stalled_(std::move(stalled)), stallNs_(stallNs) {}

  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
    nowNs_ += static_cast<std::int64_t>(static_cast<double>(samples.size()) * 1e9 / rate_(baud_)) + 1'000'000;
    if (stalled_.count(writes_++) != 0) nowNs_ += stallNs_;
    return std::vector<std::uint8_t>(samples.size(), ftdi_pin::Cts);
  }
  void SetBaudRate(int baud) override { baud_ = baud; }
  std::int64_t NowNs() override { return nowNs_; }
  std::int64_t WriteEndUncertaintyNs() const override { return 0; }
  void Close() noexcept override {}
  double RealRate() const { return rate_(baud_); }

 private:
  RateOf rate_;
  std::set<long> stalled_;
  std::int64_t stallNs_;
  int baud_ = 9600;
  long writes_ = 0;
  std::int64_t nowNs_ = 0;
};

double OnePerBaud(int baud) { return baud; }

TEST(FtdiCalibration, AStreamThatStoodStillNeverMakesTheRateComeOutBelowTheClock) {
  // The clock is one sample per baud, so the first figure lands in the window: its short and
  // long stream go out first (transfers 0 and 1), then those of the halved figure (2 and 3), and
  // so on. A stall of 2 ms (a hundredth of the long stream) or 20 ms, in one transfer or in
  // several. A rate taken below the adapter's clock would make every wait counted at it short.
  const struct {
    const char* name;
    std::set<long> stalled;
    std::int64_t stallNs;
  } cases[] = {
      {"the long stream", {1}, 2'000'000},
      {"the long stream, long", {1}, 20'000'000},
      {"the halved figure's long stream", {3}, 20'000'000},
      {"the short stream", {0}, 20'000'000},
      {"a short and a long stream", {0, 3}, 20'000'000},
      {"both long streams", {1, 3}, 5'000'000},
      {"every transfer but two", {0, 1, 2, 3, 4, 5, 7, 9}, 5'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StallingTransport transport(OnePerBaud, c.stalled, c.stallNs);
    const FtdiCalibration calibration = CalibrateFtdi(transport, ftdi_pin::Txd, 100'000);
    EXPECT_GE(calibration.rate, transport.RealRate() * (1 - 1e-9));
    EXPECT_LE(calibration.rate, 100'000);
  }
}

TEST(FtdiCalibration, TheHalvedFigureMustHalveTheRateWithinTheToleranceOnEitherSide) {
  // The clock follows the figure one to one down to the one chosen (100 000); at the halved
  // figure it gives this share of half the rate. Too fast or too slow there, the clock is not
  // the adapter's own divisor at work (USB's pace, a clock that does not follow the figure).
  const struct {
    double atHalf;
    bool accepted;
  } cases[] = {
      {1.0, true}, {1.03, true}, {0.97, true},
      {1.2, false}, {0.8, false}, {1 + 2 * FtdiDoublingTolerance, false}, {1 - 2 * FtdiDoublingTolerance, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.atHalf);
    StallingTransport transport([&c](int baud) { return baud > 60'000 ? baud : baud * c.atHalf; }, {}, 0);
    const std::string says = ErrorText([&] { CalibrateFtdi(transport, ftdi_pin::Txd, 100'000); });
    if (c.accepted) {
      EXPECT_EQ(says, "");
    } else {
      EXPECT_NE(says.find("does not follow its divisor"), std::string::npos) << says;
    }
  }
}

// An adapter with an exact clock of one sample per baud behind a host slow to run its threads,
// in the transfers the test picks: the writer hands the stream to the driver late, and the reader
// is away from the last 5 ms of the stream until well past its end, so that it sees every input
// of that stretch, the last ones too, only then. Elsewhere the reads come back a little late, by
// up to 0.6 ms, as a reader that polls does. A stream starts a frame after it is handed over.
class LateHostTransport : public FtdiTransport {
 public:
  LateHostTransport(std::set<long> late, std::int64_t lateNs) : late_(std::move(late)), lateNs_(lateNs) {}

  std::vector<std::uint8_t> WriteTimed(const std::vector<std::uint8_t>& samples, FtdiStreamTimes& times) override {
    const bool late = late_.count(writes_++) != 0;
    times = FtdiStreamTimes{};
    times.handedNs = nowNs_ + (late ? lateNs_ : 0);
    const std::int64_t first = times.handedNs + 1'000'000;
    const double sampleNs = 1e9 / baud_;
    const auto endNs = first + static_cast<std::int64_t>(static_cast<double>(samples.size()) * sampleNs);
    std::int64_t seen = 0;
    for (std::size_t inputs = 62; inputs <= samples.size(); inputs += 62) {
      const auto arrival = first + static_cast<std::int64_t>(static_cast<double>(inputs) * sampleNs);
      std::int64_t at = arrival + static_cast<std::int64_t>((inputs / 62) % 4) * 200'000;
      if (late && arrival >= endNs - 5'000'000) at = endNs + lateNs_;
      seen = std::max(seen, at);
      times.arrivals.push_back(FtdiArrival{inputs, seen});
    }
    nowNs_ = seen;
    return std::vector<std::uint8_t>(samples.size(), ftdi_pin::Cts);
  }
  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
    FtdiStreamTimes times;
    return WriteTimed(samples, times);
  }
  void SetBaudRate(int baud) override { baud_ = baud; }
  std::int64_t NowNs() override { return nowNs_; }
  void Close() noexcept override {}
  double RealRate() const { return baud_; }

 private:
  std::set<long> late_;
  std::int64_t lateNs_;
  int baud_ = 9600;
  long writes_ = 0;
  std::int64_t nowNs_ = 0;
};

TEST(FtdiCalibration, AHostLateToHandAStreamOverOrToSeeItsEndMovesNoRate) {
  // The streams go short, long, short, long...: the even transfers are the short ones. 15 ms is
  // a tenth of the span between the two streams, so that taken from the hand-over's request to
  // the last read the rate would land far outside the window or fail the halving check.
  std::set<long> shorts, longs, every;
  for (long write = 0; write < 200; ++write) {
    (write % 2 == 0 ? shorts : longs).insert(write);
    every.insert(write);
  }
  LateHostTransport punctual({}, 0);
  const FtdiCalibration expected = CalibrateFtdi(punctual, ftdi_pin::Txd, 100'000);
  EXPECT_GE(expected.rate, punctual.RealRate() * (1 - 1e-9));
  const struct {
    const char* name;
    const std::set<long>& late;
  } cases[] = {{"every short stream", shorts}, {"every long stream", longs}, {"every stream", every}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LateHostTransport transport(c.late, 15'000'000);
    const FtdiCalibration calibration = CalibrateFtdi(transport, ftdi_pin::Txd, 100'000);
    EXPECT_EQ(calibration.baud, expected.baud);
    EXPECT_GE(calibration.rate, transport.RealRate() * (1 - 1e-9));
    EXPECT_NEAR(calibration.rate, expected.rate, expected.rate * 0.002);
    EXPECT_NEAR(calibration.halvedRate, expected.halvedRate, expected.halvedRate * 0.002);
  }
}

}  // namespace
}  // namespace drelvan::test
