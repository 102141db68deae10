// The stand-in's USB model against what FTDI documents for a full-speed FT232R (see the model's
// header): the rules a D2XX transport's timing rests on, each with the case that breaks it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/win32/ftd2xx_standin/Ft232rUsbModel.h"

namespace drelvan::standin {
namespace {

// The model with the time of every sample clocked.
struct Rig {
  std::vector<std::int64_t> at;
  Ft232rUsbModel usb{[this](std::int64_t ns, std::uint8_t byte) {
    at.push_back(ns);
    return byte;
  }};
  explicit Rig(double rate, int latencyMs = 1, std::size_t inSize = 65536) {
    usb.SetSamplePeriodNs(1e9 / rate);
    usb.SetLatencyMs(latencyMs);
    usb.SetHostBufferBytes(inSize);
  }
  std::uint64_t Write(std::size_t n) {
    const std::vector<std::uint8_t> bytes(n, 0x01);
    return usb.QueueWrite(bytes.data(), n);
  }
  // Advances in steps of 0.1 ms, the host taking what has come in at each.
  void RunReading(std::int64_t untilNs) {
    std::vector<std::uint8_t> sink(65536);
    for (std::int64_t t = usb.Now(); t <= untilNs; t += 100'000) {
      usb.AdvanceTo(t);
      usb.TakeInputs(sink.data(), sink.size());
    }
  }
};

TEST(Ft232rUsbModel, AWriteOnAnIdlePipeWaitsForTheNextFrameAndOneQueuedBehindItFollowsWithNoGap) {
  // The next call comes while the first one's last packet is still to go, early in a frame: on
  // a frame of its own it would wait 0.7 ms or more, while the chip's 128 bytes last 0.32 ms at
  // 400 000 a second. Queued behind the first, it follows with no gap. The first write's length
  // is the one whose last packet is pending early in a frame.
  for (std::size_t length = 1024; length < 1024 + 19 * 64; length += 64) {
    Rig rig(400'000);
    rig.usb.AdvanceTo(300'000);
    const std::uint64_t first = rig.Write(length);
    std::vector<std::uint8_t> sink(65536);
    while (rig.usb.BytesQueuedOut() > 64) {
      rig.usb.AdvanceTo(rig.usb.NextSlotNs());
      rig.usb.TakeInputs(sink.data(), sink.size());
    }
    if (rig.usb.BytesQueuedOut() == 0 || rig.usb.Now() % FrameNs > 250'000) continue;
    const std::uint64_t second = rig.Write(4096);
    rig.RunReading(40'000'000);
    ASSERT_EQ(rig.at.size(), length + 4096);
    EXPECT_GE(rig.at.front(), FrameNs) << "the frame after the call";
    EXPECT_TRUE(rig.usb.Done(first) && rig.usb.Done(second));
    // Every sample one period after the one before: the clock never stood between the writes.
    for (std::size_t i = 1; i < rig.at.size(); ++i) ASSERT_LE(rig.at[i] - rig.at[i - 1], 2'501) << i;
    EXPECT_EQ(rig.usb.Stalls(), 0);
    return;
  }
  FAIL() << "no first write had its last packet pending early in a frame";
}

TEST(Ft232rUsbModel, AWriteMadeAfterTheLastHasGoneOutWaitsForAFrameAndTheClockStandsMeanwhile) {
  // At 400 000 a second the chip's 128 bytes last 0.32 ms: the next call, made once the last
  // one's bytes are all in the chip, finds the pipe idle and waits for the next frame.
  Rig rig(400'000);
  const std::uint64_t first = rig.Write(1024);
  while (!rig.usb.Done(first)) rig.usb.AdvanceTo(rig.usb.NextSlotNs());
  rig.Write(1024);
  rig.RunReading(20'000'000);
  ASSERT_EQ(rig.at.size(), 2048u);
  EXPECT_EQ(rig.usb.Stalls(), 1);
  EXPECT_GT(rig.at[1024] - rig.at[1023], 100'000);
  EXPECT_LE(rig.at[1024] - rig.at[1023], FrameNs);
}

TEST(Ft232rUsbModel, NoMoreThan19PacketsAFrameGoOutAndInTogether) {
  // A 3 MHz clock waits for the bus: each sample costs a byte out and 64/62 of one in, and a
  // frame carries 19 packets of 64 bytes for both: about 598 samples a millisecond.
  Rig rig(3'000'000);
  rig.Write(65536);
  rig.RunReading(20'000'000);
  const double perMs = static_cast<double>(rig.usb.Samples()) / 19.0;  // clocked from the first frame on
  const double carried = PacketsPerFrame * 64.0 / (1 + 64.0 / 62);
  EXPECT_LE(perMs, carried * 1.01);
  EXPECT_GE(perMs, carried * 0.9);
  EXPECT_GT(rig.usb.Stalls(), 0);
}

TEST(Ft232rUsbModel, AFullHostBufferStopsTheClockAndTheWriteWithIt) {
  // Nothing read: the driver's 4096 bytes take 66 packets of 62, the chip's 256 fill behind them,
  // and the clock stops, 128 more bytes waiting in the chip.
  Rig rig(100'000, 1, 4096);
  const std::uint64_t write = rig.Write(8192);
  rig.usb.AdvanceTo(200'000'000);
  EXPECT_EQ(rig.usb.Samples(), 66 * 62 + 256);
  EXPECT_EQ(rig.usb.InputsReady(), 66u * 62);
  EXPECT_FALSE(rig.usb.Done(write));
  // The chip's buffer holds more than a packet's room short of its 128.
  EXPECT_GT(rig.usb.Taken(write), 66u * 62 + 256 + 64);
  EXPECT_LE(rig.usb.Taken(write), 66u * 62 + 256 + 128);
  // Read, it runs on.
  rig.RunReading(300'000'000);
  EXPECT_TRUE(rig.usb.Done(write));
  EXPECT_EQ(rig.usb.Samples(), 8192);
}

TEST(Ft232rUsbModel, InputsShortOfAPacketComeBackOnlyWhenTheLatencyTimerRunsOut) {
  const struct {
    int latencyMs;
    std::size_t samples;
    std::int64_t notBeforeNs;
  } cases[] = {{16, 10, 16'000'000}, {1, 10, 1'000'000}, {16, 62, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latencyMs);
    Rig rig(100'000, c.latencyMs);
    rig.Write(c.samples);
    std::int64_t back = -1;
    for (std::int64_t t = 0; t < 40'000'000 && back < 0; t += 10'000) {
      rig.usb.AdvanceTo(t);
      if (rig.usb.InputsReady() == c.samples) back = t;
    }
    ASSERT_GE(back, 0);
    EXPECT_GE(back, c.notBeforeNs);
    // A full packet goes at the slot after its last sample; a short one once the timer has run
    // from the last packet, which is no earlier than the last sample.
    const std::int64_t timer = c.samples >= InPacketData ? 0 : c.latencyMs * 1'000'000LL;
    EXPECT_LE(back, rig.at.back() + timer + FrameNs / PacketsPerFrame + 10'000);
  }
}

}  // namespace
}  // namespace drelvan::standin
