// Reading CTS through the POSIX platform, on pseudo-terminals; no real serial device is opened.
#include <gtest/gtest.h>

#include "port/serial/PosixPlatform.h"
#include "port/SerialLines.h"
#include "tests/support/PseudoTerminal.h"

namespace drelvan::test {
namespace {

TEST(PosixCts, APortWithoutModemLinesOrNoPortAtAllGivesNothingAndCountsAsAFailure) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.Path().empty());
  PosixPlatform platform([&](const std::string& device) { return device == "COM1" ? pty.Path() : std::string(); });
  EXPECT_EQ(platform.ReadCts(NoPort), std::nullopt);
  EXPECT_EQ(platform.ReadCts(InvalidPort), std::nullopt);

  SerialLines lines(platform);
  ASSERT_TRUE(lines.OpenPort("COM1:9600,N,8,1"));
  // A pseudo-terminal refuses TIOCMGET: the read fails as an unplugged adapter's would.
  EXPECT_EQ(platform.ReadCts(lines.HeldPort()), std::nullopt);
  EXPECT_FALSE(lines.ReadCts());
  EXPECT_EQ(lines.FailedLineOperations(), 1);
  // ENOTTY is an adapter without that line, as against one that is gone.
  ASSERT_TRUE(lines.FirstLineFailure());
  EXPECT_TRUE(lines.FirstLineFailure()->ctsRead);
  EXPECT_EQ(lines.FirstLineFailure()->cause, LineFailure::Cause::Refused);
  EXPECT_EQ(lines.FirstLineFailure()->reason, pty.Path() + ": Inappropriate ioctl for device");
  lines.ClosePort();
  EXPECT_TRUE(lines.OpenPort("COM1:9600,N,8,1"));
  EXPECT_EQ(lines.FailedLineOperations(), 0);  // counted afresh from each open
  lines.ClosePort();
}

}  // namespace
}  // namespace drelvan::test
