#pragma once

// The checks every job run on a pseudo-serial port is held to: what crossed the port, replayed
// into the chip model and set against the same job on the simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/ImageReader.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "tests/pseudoserial/PseudoSerial.h"
#include "tests/support/Command.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {

enum class Job { Erase, FlashHex, FlashBin };

struct JobCase {
  Job job;
  std::string file;  // flash jobs
};

inline std::string Blink() { return std::string(DRELVAN_SOURCE_DIR) + "/examples/blink/blink.hex"; }

// 48 bytes of every kind of bit pattern.
inline std::string SmallImage() {
  std::string image;
  for (int i = 0; i < 48; ++i) image += static_cast<char>((i * 37) ^ 0xA5);
  return WriteTempFile("small.bin", image);
}

inline std::vector<std::string> CliArgs(const JobCase& c, const std::string& port) {
  switch (c.job) {
    case Job::Erase: return {"--port", port, "--quiet", "erase"};
    case Job::FlashHex: return {"--port", port, "--quiet", "flash-hex", c.file};
    case Job::FlashBin: return {"--port", port, "--quiet", "flash-bin", c.file};
  }
  return {};
}

// The lines after each change the simulator's port accepted in the same job.
inline std::vector<LineLevels> SimulatedLevels(const JobCase& c) {
  SimRig rig;
  FixedChooser chooser(c.file);
  switch (c.job) {
    case Job::Erase: RunEraseJob(rig.com2); break;
    case Job::FlashHex: RunFlashHexJob(rig.com2, rig.log, chooser); break;
    case Job::FlashBin: RunFlashBinJob(rig.com2, rig.log, chooser); break;
  }
  std::vector<LineLevels> levels;
  LineLevels now;
  for (const LineChange change : rig.AcceptedChanges()) levels.push_back(now = Changed(now, change));
  return levels;
}

inline std::string Text(const LineLevels& levels) {
  return std::string("DTR ") + (levels.dtr ? "1" : "0") + " RTS " + (levels.rts ? "1" : "0") + " break " +
         (levels.brk ? "1" : "0");
}

// Where two runs of line levels part, or empty when they do not.
inline std::string FirstDifference(const std::vector<LineLevels>& got, const std::vector<LineLevels>& want) {
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    if (!(got[i] == want[i])) return "call " + std::to_string(i) + ": " + Text(got[i]) + ", the simulator " + Text(want[i]);
  }
  if (got.size() != want.size()) return std::to_string(got.size()) + " calls, the simulator " + std::to_string(want.size());
  return {};
}

// What the chip must hold after the job.
inline void ExpectChipHolds(const ChipModel& chip, const JobCase& c) {
  if (c.job == Job::Erase) {
    EXPECT_EQ(chip.ChipErases(), 1u);
    for (const auto byte : chip.Code()) ASSERT_EQ(byte, 0xFF);
    return;
  }
  std::size_t bytes = 0;
  if (c.job == Job::FlashHex) {
    for (const HexRecord& record : ReadIntelHexFileFor(c.file, AreaOf(At89s8252, Memory::Code)).records) {
      for (std::size_t i = 0; i < record.data.size(); ++i, ++bytes) {
        ASSERT_EQ(chip.Code()[(record.address + i) & 0x1FFF], record.data[i]) << "at " << record.address + i;
      }
    }
  } else {
    const auto image = ReadImageFileFor(c.file, AreaOf(At89s8252, Memory::Code));
    for (; bytes < image.size(); ++bytes) ASSERT_EQ(chip.Code()[bytes], image[bytes]) << "at " << bytes;
  }
  EXPECT_EQ(chip.CodeBytesWritten(), bytes);
}

// The job went across the port whole: the lines cleared by the opening, the simulator's calls
// one for one, the chip holding the file with no timing fault, the release in the job's own
// order and the port closed.
inline void ExpectJobCrossed(const PseudoSerialPort& port, const JobCase& c) {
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

}  // namespace drelvan::test
