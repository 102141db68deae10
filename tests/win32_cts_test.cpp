// Reading CTS through the Win32 platform, under Wine or on Windows. No serial port is opened:
// the only handle is one of a plain file, which is no port.
#include <gtest/gtest.h>

#include "port/SerialLines.h"
#include "port/serial/Win32Platform.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

TEST(Win32Cts, AHandleThatIsNoPortOrNoHandleGivesNothingAndCountsAsAFailure) {
  const std::string file = WriteTempFile("not-a-port.txt", "x");
  Win32Platform platform([&](const std::string& device) { return device == "COM1" ? file : std::string(); });
  EXPECT_EQ(platform.ReadCts(NoPort), std::nullopt);
  EXPECT_EQ(platform.ReadCts(InvalidPort), std::nullopt);

  SerialLines lines(platform);
  EXPECT_FALSE(lines.OpenPort("COM1:9600,N,8,1"));  // a file opens, and refuses the settings
  ASSERT_NE(lines.HeldPort(), InvalidPort);
  // GetCommModemStatus refuses a file as it would a port whose adapter is gone.
  EXPECT_EQ(platform.ReadCts(lines.HeldPort()), std::nullopt);
  EXPECT_FALSE(lines.ReadCts());
  EXPECT_EQ(lines.FailedLineOperations(), 1);
  lines.ClosePort();
}

}  // namespace
}  // namespace drelvan::test
