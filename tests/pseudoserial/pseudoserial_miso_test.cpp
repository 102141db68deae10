// Reading CTS through the real serial path: drelvan-cli on Linux and drelvan-cli.exe under Wine
// on a pseudo-terminal, whose CTS the preloaded library answers as asserted. MISO high
// throughout reads back FF everywhere.
#include <gtest/gtest.h>

#include <array>

#include "tests/pseudoserial/JobCrossing.h"

namespace drelvan::test {
namespace {

using Frame = ChipModel::Frame;

// A verify of 16 FF: Programming Enable, then Read Code Memory at 0000 to 000F.
void ExpectSixteenReadsCrossed(const PseudoSerialPort& port) {
  ChipModel chip;
  port.ReplayInto(chip);
  ASSERT_EQ(chip.Frames().size(), 17u);
  EXPECT_EQ(chip.Frames()[0], (Frame{0xAC, 0x53, 0x00}));
  EXPECT_EQ(chip.Frames()[1], (Frame{0x01, 0x00, 0x00}));
  EXPECT_EQ(chip.Frames()[16], (Frame{0x01, 0x0F, 0x00}));
  EXPECT_TRUE(chip.Violations().empty()) << chip.Violations().front();
}

TEST(PseudoSerialMiso, TheLinuxCliReadsCtsThroughThePortAndTellsARefusalApart) {
  const std::string blank = WriteTempFile("blank.bin", std::string(16, '\xFF'));
  PseudoSerialPort port;
  ASSERT_FALSE(port.Path().empty());
  const CommandRun run = RunCommand(port.Environment() + " " +
                                    CommandLine(DRELVAN_CLI, {"--port", port.Path(), "--miso", "cts", "verify-bin", blank}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("verified 16 bytes\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("drelvan-cli: warning: all 16 bytes read back as FF"), std::string::npos) << run.err;
  ExpectSixteenReadsCrossed(port);

  PseudoSerialPort refusing;
  const CommandRun refused = RunCommand(
      refusing.Environment("TIOCMGET:25") + " " +
      CommandLine(DRELVAN_CLI, {"--port", refusing.Path(), "--miso", "cts", "verify-bin", blank}));
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "drelvan-cli: " + refusing.Path() +
                             ": the adapter refused to read CTS, so it cannot read the chip's MISO (Inappropriate "
                             "ioctl for device)\n");
}

TEST(PseudoSerialMiso, TheWindowsCliReadsCtsThroughThePortUnderWine) {
  if (const std::string missing = WineCli::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  const WineCli wine;
  const std::string blank = WriteTempFile("blank.bin", std::string(16, '\xFF'));
  PseudoSerialPort port;
  const std::string name = wine.Link(port);
  ASSERT_FALSE(name.empty());
  const CommandRun run = RunCommand(wine.Command(port, {"--port", name, "--miso", "cts", "verify-bin", blank}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("verified 16 bytes"), std::string::npos) << run.err;
  ExpectSixteenReadsCrossed(port);
  wine.WaitForServer();
}

}  // namespace
}  // namespace drelvan::test
