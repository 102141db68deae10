// The Win32 platform itself, under Wine or on Windows. No existing port is ever opened: the
// device names below lead nowhere.
#include <gtest/gtest.h>

#include "port/SerialLines.h"
#include "port/Win32Platform.h"

namespace drelvan::test {
namespace {

Win32Platform NowherePlatform() {
  return Win32Platform([](const std::string& device) { return "\\\\.\\DrelvanNoSuch" + device; });
}

TEST(Win32Platform, APortThatDoesNotExistGivesFalseAndNothingMoves) {
  Win32Platform platform = NowherePlatform();
  SerialLines lines(platform);
  EXPECT_FALSE(lines.OpenPort("COM9:9600,N,8,1"));
  EXPECT_EQ(lines.HeldPort(), InvalidPort);
  EXPECT_FALSE(lines.SetDtr(true));
  EXPECT_FALSE(lines.SetRts(true));
  EXPECT_FALSE(lines.SetBreak(true));
  EXPECT_FALSE(lines.OpenPort("COM9:9600,N,8,1"));  // releasing the invalid handle is harmless
  lines.ClosePort();
  lines.ClosePort();
  EXPECT_EQ(lines.HeldPort(), NoPort);
}

TEST(Win32Platform, ThePerformanceCounterPacesTheWaits) {
  Win32Platform platform = NowherePlatform();
  SerialLines lines(platform);
  lines.StartTimer();
  EXPECT_GT(platform.CounterFrequency(), 0);
  double last = lines.ElapsedMs();
  EXPECT_GE(last, 0.0);
  for (int i = 0; i < 10000; ++i) {
    const double now = lines.ElapsedMs();
    ASSERT_GE(now, last);
    last = now;
  }
  for (int i = 0; i < 100; ++i) {
    const double start = lines.ElapsedMs();
    lines.DelayMs(0.01);
    ASSERT_GE(lines.ElapsedMs() - start, 0.01);
  }
}

}  // namespace
}  // namespace drelvan::test
