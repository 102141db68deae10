// The POSIX platform on pseudo-terminals; no real serial device is ever opened here.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "port/serial/PosixPlatform.h"
#include "port/SerialLines.h"
#include "tests/support/PseudoTerminal.h"

namespace drelvan::test {
namespace {

// COM1 is the pseudo-terminal, COM3 a device that does not exist; nothing else is reachable.
DeviceMap MapTo(const std::string& path) {
  // The path is captured by value, so the map stays valid after the caller's string is gone. An
  // empty answer means no such device, which the open reports differently from a path that fails
  // to open.
  return [path](const std::string& device) -> std::string {
    if (device == "COM1") return path;
    if (device == "COM3") return "/nonexistent/drelvan-no-such-device";
    return {};
  };
}

// The number drops by one on the way: COM1 gives ttyS0 and COM9 gives ttyS8. COM0 and names
// without the COM prefix give an empty path.
TEST(PosixPlatform, MapsCom1To9OntoTheStandardDevices) {
  EXPECT_EQ(PosixPlatform::StandardDevicePath("COM1"), "/dev/ttyS0");  // names only, never opened
  EXPECT_EQ(PosixPlatform::StandardDevicePath("COM9"), "/dev/ttyS8");  // never opened either
  EXPECT_EQ(PosixPlatform::StandardDevicePath("COM0"), "");
  EXPECT_EQ(PosixPlatform::StandardDevicePath("LPT1"), "");
}

TEST(PosixPlatform, OpensAPseudoTerminalAndClosesIt) {
  PseudoTerminal pty;
  ASSERT_FALSE(pty.Path().empty());
  PosixPlatform platform(MapTo(pty.Path()));
  SerialLines lines(platform);
  EXPECT_TRUE(lines.OpenPort("COM1:9600,N,8,1"));
  EXPECT_GT(lines.HeldPort(), 0);
  lines.ClosePort();
  EXPECT_EQ(lines.HeldPort(), NoPort);
  EXPECT_TRUE(lines.OpenPort("COM1:9600,N,8,1"));  // free again after the close
  lines.ClosePort();
}

// There is no ClosePort between the two opens, so the hold from the first must not make the same
// platform refuse its own second open.
TEST(PosixPlatform, OpeningTheSamePortTwiceInARowGivesTrueBothTimes) {
  PseudoTerminal pty;
  PosixPlatform platform(MapTo(pty.Path()));
  SerialLines lines(platform);
  EXPECT_TRUE(lines.OpenPort("COM1:9600,N,8,1"));
  EXPECT_TRUE(lines.OpenPort("COM1:9600,N,8,1"));
  lines.ClosePort();
}

// Two platforms in one process compete for one pseudo-terminal. On Linux the terminal's exclusive
// mode alone does not stop a privileged process, so a test run as root passes only if the refusal
// rests on more than that.
TEST(PosixPlatform, ASecondHolderIsRefusedEvenAsRoot) {
  PseudoTerminal pty;
  PosixPlatform first(MapTo(pty.Path()));
  PosixPlatform second(MapTo(pty.Path()));
  SerialLines holder(first);
  SerialLines other(second);
  ASSERT_TRUE(holder.OpenPort("COM1:9600,N,8,1"));
  EXPECT_FALSE(other.OpenPort("COM1:9600,N,8,1"));
  EXPECT_EQ(other.HeldPort(), InvalidPort);
  EXPECT_EQ(other.OpenError().reason, pty.Path() + ": Device or resource busy");
  // Closing after a refused open takes nothing from the holder; the port comes free only with the
  // holder's own close on the next line.
  other.ClosePort();
  holder.ClosePort();
  EXPECT_TRUE(other.OpenPort("COM1:9600,N,8,1"));
  other.ClosePort();
}

// A failed open leaves InvalidPort, not NoPort, until ClosePort resets it. In between, the line
// setters must return false.
TEST(PosixPlatform, AMissingDeviceGivesFalseAndLineOperationsDoNothing) {
  PosixPlatform platform(MapTo("/nonexistent"));
  SerialLines lines(platform);
  struct Case {
    const char* mode;
    const char* reason;
  };
  // COM3 maps to a path the system cannot find, so the reason starts with that path. COM2 maps to
  // an empty string, so the reason can only name the port.
  for (const Case c : {Case{"COM3:9600,N,8,1", "/nonexistent/drelvan-no-such-device: No such file or directory"},
                       Case{"COM2:9600,N,8,1", "COM2: no device has this name here"}}) {
    const char* mode = c.mode;
    EXPECT_FALSE(lines.OpenPort(mode));
    EXPECT_EQ(lines.OpenError().reason, c.reason);
    EXPECT_EQ(lines.HeldPort(), InvalidPort);
    EXPECT_FALSE(lines.SetDtr(true));
    EXPECT_FALSE(lines.SetRts(true));
    EXPECT_FALSE(lines.SetBreak(true));
    lines.ClosePort();
    EXPECT_EQ(lines.HeldPort(), NoPort);
  }
}

// The null device exists and can be opened, but it refuses terminal settings with ENOTTY, whose
// system text is the reason expected here.
TEST(PosixPlatform, AFileThatIsNoTerminalIsRefusedWithTheSystemsWords) {
  PosixPlatform platform(MapTo("/dev/null"));
  SerialLines lines(platform);
  EXPECT_FALSE(lines.OpenPort("COM1:9600,N,8,1"));
  EXPECT_EQ(lines.OpenError().reason, "/dev/null: Inappropriate ioctl for device");
  lines.ClosePort();
}

// ENOTTY, EINVAL and EOPNOTSUPP mean the device lacks the operation, while EIO, ENODEV and ENXIO
// mean it has gone. EBADF belongs to neither group and falls to Other.
TEST(PosixPlatform, SortsTheSystemsErrorsIntoRefusedLinesAndLostDevices) {
  for (const int error : {ENOTTY, EINVAL, EOPNOTSUPP}) {
    EXPECT_EQ(PosixPlatform::KindOfErrno(error), PortErrorKind::NotSupported) << error;
  }
  for (const int error : {EIO, ENODEV, ENXIO}) EXPECT_EQ(PosixPlatform::KindOfErrno(error), PortErrorKind::Gone) << error;
  EXPECT_EQ(PosixPlatform::KindOfErrno(EBADF), PortErrorKind::Other);
}

TEST(PosixPlatform, TheClockIsMonotonicWithNanosecondTicks) {
  PosixPlatform platform;
  SerialLines lines(platform);
  lines.StartTimer();
  // One tick is 1e-6 ms, which is one nanosecond.
  EXPECT_DOUBLE_EQ(lines.TickMs(), 1e-6);
  double last = lines.ElapsedMs();
  for (int i = 0; i < 1000; ++i) {
    const double now = lines.ElapsedMs();
    // Equal neighbouring readings are allowed; only a step backwards fails.
    ASSERT_GE(now, last);
    last = now;
  }
  const double start = lines.ElapsedMs();
  lines.DelayMs(0.01);
  // Only the lower bound is checked, since the scheduler may stretch a delay by any amount.
  EXPECT_GE(lines.ElapsedMs() - start, 0.01);
}

}  // namespace
}  // namespace drelvan::test
