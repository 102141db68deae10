// The erase job on virtual ports: its exact sequence, its waits, and what it does on bad ports.
#include <gtest/gtest.h>

#include "base/DrelvanError.h"
#include "jobs/EraseJob.h"
#include "tests/support/ErrorText.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

using Kind = PlatformCall::Kind;

std::vector<LineChange> InstructionChanges(std::initializer_list<std::uint8_t> bytes) {
  std::vector<LineChange> changes;
  for (const auto byte : bytes) Append(changes, ByteOnTheWire(byte));
  return changes;
}

// Where the erase job's steps begin among its line changes.
constexpr std::size_t EraseInstructionStart = EntryChanges + ChangesPerInstruction;
constexpr std::size_t ReleaseStart = EraseInstructionStart + ChangesPerInstruction;

TEST(EraseJob, DrivesTheFullSequenceAndErasesTheChip) {
  SimRig rig;
  rig.chip.LoadCode(std::vector<std::uint8_t>(8192, 0x5A));
  rig.log.AddLine("Download ...");
  const double start = rig.lines.ElapsedMs();
  RunEraseJob(rig.com2);

  const auto& calls = rig.platform.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front().kind, Kind::Open);
  EXPECT_EQ(calls.front().text, "COM2");
  EXPECT_EQ(calls[1].text, "COM2:9600,N,8,1");
  EXPECT_EQ(calls.back().kind, Kind::Close);

  std::vector<LineChange> expected = Changes("c R");
  Append(expected, InstructionChanges({0xAC, 0x53, 0x00}));
  Append(expected, InstructionChanges({0xAC, 0x04, 0x00}));
  Append(expected, Changes("c r 1"));
  EXPECT_EQ(rig.AllEscapes(), expected);
  EXPECT_EQ(rig.AcceptedChanges(), expected);

  // The waits between the steps: 10 ms after clearing the clock, 100 ms after reset rises,
  // 10 ms between the instructions, 100 ms after the erase.
  std::vector<std::int64_t> escapeTimes;
  for (const auto& call : calls) {
    if (call.kind == Kind::Escape) escapeTimes.push_back(call.ns);
  }
  EXPECT_GE(escapeTimes[1] - escapeTimes[0], 10'000'000);
  EXPECT_GE(escapeTimes[2] - escapeTimes[1], 100'000'000);
  EXPECT_GE(escapeTimes[EraseInstructionStart] - escapeTimes[EraseInstructionStart - 1], 10'000'000);
  EXPECT_GE(escapeTimes[ReleaseStart] - escapeTimes[ReleaseStart - 1], 100'000'000);
  EXPECT_GE(rig.lines.ElapsedMs() - start, 221.5);

  for (const auto byte : rig.chip.Code()) ASSERT_EQ(byte, 0xFF);
  EXPECT_EQ(rig.chip.ChipErases(), 1u);
  EXPECT_TRUE(rig.chip.Violations().empty());
  EXPECT_EQ(rig.Com2().lines, LineLevels{});
  EXPECT_FALSE(rig.Com2().held);
  EXPECT_EQ(rig.text.Rows(), (std::vector<std::string>{"Download ...", ""}));
}

TEST(EraseJob, OpensOnlyTheSelectedPort) {
  SimRig rig;
  rig.platform.AddPort("COM1");
  RunEraseJob(rig.com1);
  std::vector<std::string> opened;
  for (const auto& call : rig.platform.Calls()) {
    if (call.kind == Kind::Open) opened.push_back(call.text);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"COM1"});
}

TEST(EraseJob, TwoRunsAreTwoCompleteJobs) {
  SimRig rig;
  RunEraseJob(rig.com2);
  RunEraseJob(rig.com2);
  EXPECT_EQ(rig.chip.ChipErases(), 2u);
  EXPECT_EQ(rig.chip.Frames().size(), 4u);
  EXPECT_EQ(rig.AcceptedChanges().size(), 2 * (ReleaseStart + ReleaseChanges));
}

TEST(EraseJob, APortThatCannotBeOpenedIsReportedAndNothingMoves) {
  struct Case {
    PortState state;
    int port;
    const char* message;
  };
  for (const Case c : {Case{PortState::Absent, 2, "COM2 not ready: the simulated port does not exist"},
                       Case{PortState::Busy, 2, "COM2 not ready: another program holds the simulated port"},
                       Case{PortState::Refusing, 2, "COM2 not ready: the simulated port refuses its settings"},
                       Case{PortState::Absent, 1, "COM1 not ready: the simulated port does not exist"}}) {
    SimRig rig;
    rig.Com2().state = c.state;
    const double start = rig.lines.ElapsedMs();
    EXPECT_EQ(ErrorText([&] { RunEraseJob(c.port == 1 ? static_cast<ProgrammerLink&>(rig.com1) : rig.com2); }), c.message);
    EXPECT_TRUE(rig.AllEscapes().empty());
    EXPECT_LT(rig.lines.ElapsedMs() - start, 1.0);  // no waits were run for nothing
    EXPECT_EQ(rig.platform.Calls().back().kind, Kind::Close);
    EXPECT_EQ(rig.platform.OpenHandles(), 0u);
  }
}

TEST(EraseJob, AnUnplugMidJobStopsAfterTheInstructionReleasesAndCloses) {
  SimRig rig;
  rig.Com2().failAfter = 30;  // inside Programming Enable
  EXPECT_EQ(ErrorText([&] { RunEraseJob(rig.com2); }), "COM2: connection lost (the simulated adapter was unplugged)");
  const auto escapes = rig.AllEscapes();
  // Entry and Programming Enable, then the release in the erase job's order; no Chip Erase.
  ASSERT_EQ(escapes.size(), EraseInstructionStart + ReleaseChanges);
  EXPECT_EQ(std::vector<LineChange>(escapes.end() - ReleaseChanges, escapes.end()), Changes("c r 1"));
  EXPECT_EQ(rig.chip.ChipErases(), 0u);
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);
}

}  // namespace
}  // namespace drelvan::test
