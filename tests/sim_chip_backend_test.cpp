// --sim-chip: which chip the simulated back ends put on their port, each on its datasheet's
// timing; the job's chip unless the option names another.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "backends/BackendRegistry.h"
#include "base/ChipTable.h"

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

}  // namespace
}  // namespace drelvan::test
