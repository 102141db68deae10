// The Win32 platform itself, under Wine or on Windows. No existing port is ever opened: the
// device names below lead nowhere.
#include <gtest/gtest.h>
#include <windows.h>

#include "port/discovery/PortList.h"
#include "port/SerialLines.h"
#include "port/serial/Win32Platform.h"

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
  // The system's own words after the device it was asked for.
  const std::string reason = lines.OpenError().reason;
  EXPECT_EQ(reason.rfind("\\\\.\\DrelvanNoSuchCOM9: ", 0), 0u) << reason;
  EXPECT_EQ(reason, "\\\\.\\DrelvanNoSuchCOM9: " + Win32Platform::ErrorText(ERROR_FILE_NOT_FOUND)) << reason;
  EXPECT_FALSE(lines.SetDtr(true));
  EXPECT_FALSE(lines.SetRts(true));
  EXPECT_FALSE(lines.SetBreak(true));
  EXPECT_FALSE(lines.OpenPort("COM9:9600,N,8,1"));  // releasing the invalid handle is harmless
  lines.ClosePort();
  lines.ClosePort();
  EXPECT_EQ(lines.HeldPort(), NoPort);
}

TEST(Win32Platform, SortsTheSystemsErrorsIntoRefusedLinesAndLostDevices) {
  for (const DWORD error : {ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED, ERROR_INVALID_PARAMETER}) {
    EXPECT_EQ(Win32Platform::KindOfError(error), PortErrorKind::NotSupported) << error;
  }
  for (const DWORD error : {ERROR_DEVICE_REMOVED, ERROR_BAD_COMMAND, ERROR_ACCESS_DENIED}) {
    EXPECT_EQ(Win32Platform::KindOfError(error), PortErrorKind::Gone) << error;
  }
  EXPECT_EQ(Win32Platform::KindOfError(ERROR_INVALID_HANDLE), PortErrorKind::Other);
  // FormatMessage's text, without its closing period and line break.
  const std::string text = Win32Platform::ErrorText(ERROR_NOT_SUPPORTED);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(Win32Platform::ErrorText(0xE0001234), "error 3758101044");
}

TEST(Win32Platform, ListsTheRegistrysPortsByTheirPortNames) {
  // Read from the registry only: no port is opened.
  for (const SerialPortInfo& port : ListSerialPorts()) {
    EXPECT_TRUE(port.port.rfind("COM", 0) == 0 || port.port.rfind("\\\\.\\COM", 0) == 0) << port.port;
    EXPECT_FALSE(port.driver.empty()) << port.port;
    EXPECT_EQ(DescribePort(port).rfind("--port " + port.port, 0), 0u);
  }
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
