#include <gtest/gtest.h>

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

}  // namespace
}  // namespace drelvan::test
