// --sim-chip: which chip the simulated back ends put on their port, each on its datasheet's
// timing; the job's chip unless the option names another.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backends/BackendRegistry.h"
#include "base/ChipTable.h"
#include "jobs/ByteWriter.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"

namespace drelvan::test {
namespace {

TEST(SimChipOption, TheSimulatedChipIsTheOptionsOrElseTheJobs) {
  struct Case {
    const char* port;
    const ChipDescription* job;
    const char* option;  // null: not given
    const char* simulated;
  };
  const Case cases[] = {
      {"sim", &At89s8252, nullptr, "89s8252"}, {"sim", &At89s52, nullptr, "89s52"},
      {"sim", &At89s8252, "89S51", "89s51"},   {"ftdi-sim", &At89s53, nullptr, "89s53"},
      {"ftdi-sim", &At89s8252, "89s52", "89s52"},
  };
  for (const Case& c : cases) {
    BackendSettings settings;
    settings.chip = c.job;
    if (c.option) settings.options["--sim-chip"] = {c.option};
    const std::unique_ptr<Backend> backend = MakeBackend(c.port, settings);
    const ChipModel& chip = *backend->Chip();
    EXPECT_EQ(std::string(chip.Description().name), c.simulated) << c.port << " " << c.job->name;
    EXPECT_EQ(chip.Code().size(), FindChip(c.simulated)->codeSize) << c.simulated;
    EXPECT_EQ(chip.Timing().minSckPhaseCycles, DatasheetTiming(*FindChip(c.simulated)).minSckPhaseCycles);
  }
}

TEST(SimChipOption, OnlyTheSimulatedBackEndsTakeItAndOnlyAChipsName) {
  EXPECT_FALSE(RefusedOption(*FindBackend("sim"), {{"--sim-chip", {"89s53"}}}));
  EXPECT_FALSE(RefusedOption(*FindBackend("ftdi-sim"), {{"--sim-chip", {"89s53"}}}));
  EXPECT_EQ(RefusedOption(*FindBackend("COM2"), {{"--sim-chip", {"89s53"}}}).value_or(""),
            "--sim-chip needs --port sim or ftdi-sim");
  const BackendOption* option = nullptr;
  for (const BackendOption* each : BackendOptions()) option = each->name == "--sim-chip" ? each : option;
  ASSERT_NE(option, nullptr);
  for (const char* name : {"89s8252", "89s51", "89s52", "89S53"}) EXPECT_NO_THROW(option->check(name, {})) << name;
  for (const char* name : {"auto", "89s8253", ""}) EXPECT_THROW(option->check(name, {}), BackendOptionError) << name;
}

// The program's own jobs, on each chip's description, against that chip's model: erase, write
// (polled) and read back on both simulated back ends, and the lock job on the chips that take a
// mode in one instruction, with no violation of the chip's datasheet.
TEST(SimChipOption, EachChipsJobsRunOnItsModelWithNoViolation) {
  for (const ChipDescription* description : ChipTable) {
    for (const char* port : {"sim", "ftdi-sim"}) {
      BackendSettings settings;
      settings.chip = description;
      if (std::string(port) == "sim") settings.options["--fast"] = {""};
      const std::unique_ptr<Backend> backend = MakeBackend(port, settings);
      InterruptRequest interrupt;
      std::vector<std::uint8_t> image(300);
      for (std::size_t at = 0; at < image.size(); ++at) image[at] = static_cast<std::uint8_t>(at * 7 + 1);
      TextLines text;
      ProgressLog log(text);
      LinkOptions options;
      options.misoWired = true;
      options.chip = description;
      {
        const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt, options);
        link->StartClock();
        RunEraseJob(*link);
      }
      {
        const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt, options);
        link->StartClock();
        RunFlashBinJob(*link, log, image, nullptr, FlashOptions{.skipErased = true, .poll = true});
      }
      std::vector<std::uint8_t> read;
      {
        const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt, options);
        link->StartClock();
        read = RunReadJob(*link, AreaOf(*description, Memory::Code));
      }
      const bool locks = !description->lockModesInTurn;
      if (locks) {
        const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt, options);
        link->StartClock();
        RunLockJob(*link, description->lastLockMode);
      }
      const ChipModel& chip = *backend->Chip();
      EXPECT_EQ(std::string(chip.Description().name), description->name);
      EXPECT_EQ(chip.LockMode(), locks ? description->lastLockMode : 1) << description->name << " " << port;
      ASSERT_EQ(read.size(), description->codeSize) << description->name << " " << port;
      EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + 300), image) << description->name << " " << port;
      EXPECT_EQ(chip.ChipErases(), 1u) << description->name << " " << port;
      std::string violations;
      for (const std::string& violation : chip.Violations()) violations += violation + "\n";
      EXPECT_EQ(violations, "") << description->name << " " << port;
    }
  }
}

}  // namespace
}  // namespace drelvan::test
