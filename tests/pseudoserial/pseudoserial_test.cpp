// The jobs through the real serial path: drelvan-cli on Linux and drelvan-cli.exe under Wine
// drive a pseudo-terminal whose modem lines and break the preloaded library keeps. What crossed
// the port is replayed into the chip model and set against the same job on the simulator.
#include <gtest/gtest.h>

#include <memory>

#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/ImageReader.h"
#include "jobs/IntelHexReader.h"
#include "tests/pseudoserial/PseudoSerial.h"
#include "tests/support/Command.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

enum class Job { Erase, FlashHex, FlashBin };

struct JobCase {
  Job job;
  std::string file;  // flash jobs
};

std::string Blink() { return std::string(DRELVAN_SOURCE_DIR) + "/examples/blink/blink.hex"; }

// 48 bytes of every kind of bit pattern.
std::string SmallImage() {
  std::string image;
  for (int i = 0; i < 48; ++i) image += static_cast<char>((i * 37) ^ 0xA5);
  return WriteTempFile("small.bin", image);
}

std::vector<std::string> CliArgs(const JobCase& c, const std::string& port) {
  switch (c.job) {
    case Job::Erase: return {"--port", port, "--quiet", "erase"};
    case Job::FlashHex: return {"--port", port, "--quiet", "flash-hex", c.file};
    case Job::FlashBin: return {"--port", port, "--quiet", "flash-bin", c.file};
  }
  return {};
}

// The lines after each change the simulator's port accepted in the same job.
std::vector<LineLevels> SimulatedLevels(const JobCase& c) {
  SimRig rig;
  FixedChooser chooser(c.file);
  switch (c.job) {
    case Job::Erase: RunEraseJob(rig.lines, PortChoice(2)); break;
    case Job::FlashHex: RunFlashHexJob(rig.lines, PortChoice(2), rig.log, chooser); break;
    case Job::FlashBin: RunFlashBinJob(rig.lines, PortChoice(2), rig.log, chooser); break;
  }
  std::vector<LineLevels> levels;
  LineLevels now;
  for (const LineChange change : rig.AcceptedChanges()) levels.push_back(now = Changed(now, change));
  return levels;
}

std::string Text(const LineLevels& levels) {
  return std::string("DTR ") + (levels.dtr ? "1" : "0") + " RTS " + (levels.rts ? "1" : "0") + " break " +
         (levels.brk ? "1" : "0");
}

// Where two runs of line levels part, or empty when they do not.
std::string FirstDifference(const std::vector<LineLevels>& got, const std::vector<LineLevels>& want) {
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (!(got[i] == want[i])) return "call " + std::to_string(i) + ": " + Text(got[i]) + ", the simulator " + Text(want[i]);
  }
  if (got.size() != want.size()) return std::to_string(got.size()) + " calls, the simulator " + std::to_string(want.size());
  return {};
}

// What the chip must hold after the job.
void ExpectChipHolds(const ChipModel& chip, const JobCase& c) {
  if (c.job == Job::Erase) {
    EXPECT_EQ(chip.ChipErases(), 1u);
    for (const auto byte : chip.Code()) ASSERT_EQ(byte, 0xFF);
    return;
  }
  std::size_t bytes = 0;
  if (c.job == Job::FlashHex) {
    for (const HexRecord& record : ReadIntelHexFile(c.file).records) {
      for (std::size_t i = 0; i < record.data.size(); ++i, ++bytes) {
        ASSERT_EQ(chip.Code()[(record.address + i) & 0x1FFF], record.data[i]) << "at " << record.address + i;
      }
    }
  } else {
    const auto image = ReadImageFile(c.file);
    for (; bytes < image.size(); ++bytes) ASSERT_EQ(chip.Code()[bytes], image[bytes]) << "at " << bytes;
  }
  EXPECT_EQ(chip.CodeBytesWritten(), bytes);
}

// The job went across the port whole: the lines cleared by the opening, the simulator's calls
// one for one, the chip holding the file with no timing fault, the release in the job's own
// order and the port closed.
void ExpectJobCrossed(const PseudoSerialPort& port, const JobCase& c, const CommandRun& run) {
  ASSERT_EQ(run.code, 0) << run.err;
  const auto records = port.Records();
  ASSERT_FALSE(records.empty()) << "nothing crossed the port";
  EXPECT_EQ(records.front().levels, (LineLevels{true, true, false})) << "the pty starts with DTR and RTS set";
  const auto simulated = SimulatedLevels(c);
  const PortCrossing crossing = SplitAtJob(records, simulated.size());
  ASSERT_EQ(crossing.problem, "");
  EXPECT_EQ(Text(crossing.beforeJob), Text(LineLevels{})) << "right after the open, before the job moves a line";
  EXPECT_EQ(FirstDifference(crossing.jobLevels, simulated), "");
  const std::vector<LineLevels> release(crossing.jobLevels.end() - 3, crossing.jobLevels.end());
  EXPECT_EQ(release, std::vector<LineLevels>(simulated.end() - 3, simulated.end())) << "the release";
  EXPECT_TRUE(crossing.closed) << "last record: " << records.back().call;

  ChipModel chip;
  port.ReplayInto(chip);
  ExpectChipHolds(chip, c);
  EXPECT_TRUE(chip.Violations().empty()) << chip.Violations().front();
}

TEST(PseudoSerial, LinuxCliErasesAndFlashesThroughThePort) {
  for (const JobCase& c : {JobCase{Job::Erase, ""}, JobCase{Job::FlashHex, Blink()}, JobCase{Job::FlashBin, SmallImage()}}) {
    PseudoSerialPort port;
    ASSERT_FALSE(port.Path().empty());
    const CommandRun run = RunCommand(port.Environment() + " " + CommandLine(DRELVAN_CLI, CliArgs(c, port.Path())));
    ExpectJobCrossed(port, c, run);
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
    ExpectJobCrossed(port, c, run);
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

}  // namespace
}  // namespace drelvan::test
