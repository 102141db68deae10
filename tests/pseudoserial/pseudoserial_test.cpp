// The jobs through the real serial path: drelvan-cli on Linux and drelvan-cli.exe under Wine
// drive a pseudo-terminal whose modem lines and break the preloaded library keeps. What crossed
// the port is replayed into the chip model and set against the same job on the simulator.
#include <gtest/gtest.h>

#include <memory>

#include "tests/pseudoserial/JobCrossing.h"

namespace drelvan::test {
namespace {

TEST(PseudoSerial, LinuxCliErasesAndFlashesThroughThePort) {
  for (const JobCase& c : {JobCase{Job::Erase, ""}, JobCase{Job::FlashHex, Blink()}, JobCase{Job::FlashBin, SmallImage()}}) {
    PseudoSerialPort port;
    ASSERT_FALSE(port.Path().empty());
    const CommandRun run = RunCommand(port.Environment() + " " + CommandLine(DRELVAN_CLI, CliArgs(c, port.Path())));
    ASSERT_EQ(run.code, 0) << run.err;
    ExpectJobCrossed(port, c);
  }
}

TEST(PseudoSerial, AnAdapterThatRefusesBreaksIsToldApartFromALostOne) {
  PseudoSerialPort port;
  const CommandRun run =
      RunCommand(port.Environment("TIOCSBRK:22") + " " + CommandLine(DRELVAN_CLI, {"--port", port.Path(), "erase"}));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, "drelvan-cli: " + port.Path() +
                         ": the adapter refused to start a break, so it cannot drive the chip's data line (Invalid argument)\n");
  const auto records = port.Records();
  std::vector<std::string> calls;
  for (const auto& record : records) calls.push_back(record.call);
  ASSERT_GE(calls.size(), 4u);
  // The erase job's release: RTS, DTR, the break; then the close.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
            (std::vector<std::string>{"TIOCMBIC", "TIOCMBIC", "TIOCCBRK", "close"}));
  ChipModel chip;
  port.ReplayInto(chip);
  EXPECT_EQ(chip.ChipErases(), 0u);
}

TEST(PseudoSerial, WindowsCliUnderWineErasesAndFlashesThroughThePort) {
  if (const std::string missing = WineCli::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  const WineCli wine;
  std::vector<std::unique_ptr<PseudoSerialPort>> ports;
  for (const JobCase& c : {JobCase{Job::Erase, ""}, JobCase{Job::FlashHex, Blink()}, JobCase{Job::FlashBin, SmallImage()}}) {
    PseudoSerialPort& port = *ports.emplace_back(std::make_unique<PseudoSerialPort>());
    const std::string name = wine.Link(port);
    ASSERT_FALSE(name.empty());
    const CommandRun run = RunCommand(wine.Command(port, CliArgs(c, name)));
    ASSERT_EQ(run.code, 0) << run.err;
    ExpectJobCrossed(port, c);
  }
  // Wine answers a refused break (EINVAL) with ERROR_INVALID_PARAMETER.
  PseudoSerialPort& refusing = *ports.emplace_back(std::make_unique<PseudoSerialPort>());
  const std::string name = wine.Link(refusing);
  const CommandRun run = RunCommand(wine.Command(refusing, {"--port", name, "erase"}, "TIOCSBRK:22"));
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err.rfind("drelvan-cli: " + name + ": the adapter refused to start a break, so it cannot drive the chip's data line (", 0), 0u)
      << run.err;
  wine.WaitForServer();
}

// The Win32 window's Flash hex under Wine: the window's own start-up probe and job, through
// Wine's serial layer, on a pty; COM1 leads nowhere, so the probe can reach no real port.
TEST(PseudoSerial, TheWin32WindowUnderWineFlashesThroughThePort) {
  if (const std::string missing = WineCli::WindowMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const WineCli wine;
  PseudoSerialPort port;
  const std::string name = wine.Link(port);
  ASSERT_FALSE(name.empty());
  const CommandRun run = RunCommand(wine.WindowCommand(port, name, Blink()));
  wine.WaitForServer();
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectJobCrossed(port, JobCase{Job::FlashHex, Blink()});
}

}  // namespace
}  // namespace drelvan::test
