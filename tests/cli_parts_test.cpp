// The command line's parts, driven in the process: the progress bar on its own clock, the erase
// before a flash stopped at exact points, what a flash-bin file looks like.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "backends/BackendRegistry.h"
#include "base/DrelvanError.h"
#include "cli/ChipJobs.h"
#include "cli/CliOptions.h"
#include "cli/JobInput.h"
#include "cli/OptionTable.h"
#include "cli/ProgressBar.h"
#include "jobs/MemoryArea.h"
#include "tests/support/HexRecords.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

using namespace drelvan::cli;
using namespace std::chrono_literals;

// What a bar drew last, from its stream.
std::string LastDrawn(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string all;
  for (int c; (c = std::fgetc(file)) != EOF;) all += static_cast<char>(c);
  return all.substr(all.rfind('\r') + 1);
}

std::string Left(const std::string& drawn) {
  const std::size_t end = drawn.find(" left");
  return drawn.substr(drawn.rfind(' ', end - 1) + 1, end - drawn.rfind(' ', end - 1) - 1);
}

TEST(ProgressBar, EstimatesFromTheJobsWaitsUntilTheBytesThemselvesHaveTakenASecond) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&now] { return now; };
  struct Case {
    const char* name;
    double expectedMsPerByte;  // 0: a run on the virtual clock
    std::string firstLeft;     // after the 200 ms entry and one byte of 168
    std::string laterLeft;     // after 100 bytes, each of which took 10 ms
  };
  const Case cases[] = {
      // 167 bytes of 5.75 ms: about a second, not the 34 s that 200 ms for the first byte would say.
      {"the job's waits", 5.75, "0:01", "0:01"},
      {"the bytes alone", 0, "-:--", "0:01"},
  };
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ProgressBar bar(file, true, clock);
    bar.ExpectPerByte(c.expectedMsPerByte);
    now += 200ms;
    bar.ByteListed(1, 168);
    EXPECT_EQ(Left(LastDrawn(file)), c.firstLeft) << c.name << ": " << LastDrawn(file);
    for (std::size_t done = 2; done <= 101; ++done) {
      now += 10ms;
      bar.ByteListed(done, 168);
    }
    // 100 bytes in a second: the 67 left take 0.67 s.
    EXPECT_EQ(Left(LastDrawn(file)), c.laterLeft) << c.name << ": " << LastDrawn(file);
    std::fclose(file);
  }
}

// After --erase the FF are listed but not sent: they cost nothing, so 900 of them ahead change
// the time left by nothing.
TEST(ProgressBar, WeighsTheBytesThatAreNotSentAsNothing) {
  std::chrono::steady_clock::time_point now{};
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ProgressBar bar(file, true, [&now] { return now; });
  bar.ExpectPerByte(5.75);
  std::vector<double> weights(1000, 0.0);
  std::fill(weights.begin(), weights.begin() + 100, 1.0);
  bar.WeighBytes(weights);
  now += 200ms;
  bar.ByteListed(1, 1000);
  EXPECT_EQ(Left(LastDrawn(file)), "0:01") << LastDrawn(file);  // 99 bytes of 5.75 ms, not 999
  for (std::size_t done = 2; done <= 100; ++done) {
    now += 20ms;
    bar.ByteListed(done, 1000);
  }
  EXPECT_EQ(Left(LastDrawn(file)), "0:00") << LastDrawn(file);  // only FF ahead
  std::fclose(file);
}

TEST(JobInput, TellsAnIntelHexTextFromABinaryImage) {
  const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  EXPECT_TRUE(LooksLikeIntelHex(bytes(Lines({DataRecord(0x0000, {1, 2, 3}), EndRecord}))));
  EXPECT_TRUE(LooksLikeIntelHex(bytes(":00000001FF\n\n")));
  EXPECT_FALSE(LooksLikeIntelHex(bytes("")));
  EXPECT_FALSE(LooksLikeIntelHex(bytes(":00000001FF\r\n\x02\x00\x30")));
  EXPECT_FALSE(LooksLikeIntelHex(bytes(":0000")));
  EXPECT_FALSE(LooksLikeIntelHex({0x02, 0x00, 0x30, 0x12}));
}

// --erase before a flash: stopped or cut off once Chip Erase has gone out, the run still says
// that the EEPROM is blank; stopped before it, it says nothing of the kind.
TEST(EraseFirst, SaysTheEepromWasClearedWheneverTheEraseWentOut) {
  constexpr long Entry = 1 + EntryChanges + ChangesPerInstruction;  // the erase job's entry: RTS, DTR, Programming Enable
  struct Case {
    const char* name;
    long interruptAfter;  // line changes
    long unplugAfter;
    bool cleared;
  };
  const Case cases[] = {
      {"stopped in its entry", 2, -1, false},
      {"stopped in Chip Erase", Entry + 1, -1, true},
      {"stopped after the erase", Entry + ChangesPerInstruction + ReleaseChanges, -1, true},
      {"unplugged in Chip Erase", -1, Entry + 10, false},
      {"unplugged in the flash", -1, Entry + ChangesPerInstruction + ReleaseChanges + 5, true},
  };
  const std::string warning = "drelvan-cli: warning: the erase also cleared the 2 KB EEPROM\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig;
    if (c.interruptAfter >= 0) rig.InterruptAfter(c.interruptAfter);
    rig.Com2().failAfter = c.unplugAfter;
    CliOptions options;
    options.job = JobKind::FlashHex;
    options.chip.erase = true;
    JobInput input;
    input.program = ParseIntelHex(Lines({DataRecord(0x0000, {1, 2, 3}), EndRecord}), "three.hex",
                                  AreaOf(At89s8252, Memory::Code));
    CliListing listing(stdout);
    ProgressLog log(listing);
    ProgressBar bar(stderr, false);
    testing::internal::CaptureStderr();
    EXPECT_THROW(RunChipJob(options, input, rig.com2, log, listing, bar), DrelvanError);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find(warning) != std::string::npos, c.cleared) << said;
    EXPECT_EQ(rig.chip.ChipErases() > 0, c.cleared);
  }
}

// A board's USB serial port is often COM10 or above: bridge-install takes it bare as it does
// after bridge:, and installs on the port as given.
TEST(BridgeInstallOptions, TakeEverySerialPortNameAndNothingElse) {
  for (const std::string port : {"COM5", "COM12", "COM123", "bridge:COM12", "/nowhere/board", "bridge:/nowhere/board"}) {
    const CliOptions options = ParseCommandLine({"--port", port, "bridge-install"});
    EXPECT_TRUE(options.installBridge) << port;
    EXPECT_EQ(options.boardPort, port.rfind("bridge:", 0) == 0 ? port.substr(7) : port);
  }
  for (const std::string port : {"COM0", "COM1x", "COM", "sim", "ftdi", "ftdi-sim", "LPT1"}) {
    EXPECT_THROW(ParseCommandLine({"--port", port, "bridge-install"}), UsageError) << port;
  }
}

// The back ends' options reach the command line from their entries: each is shown once in
// --help, taken with the ports that take it and kept as given for the back end, and refused with
// every other port.
TEST(BackendOptionsOnTheCommandLine, EachIsTakenWithThePortsWhoseEntriesTakeItAndNoOther) {
  const std::string usage = "\n" + OptionsUsage();
  for (const BackendOption* option : BackendOptions()) {
    const std::string head = "\n  " + option->name + (option->value.empty() ? "" : " " + option->value) + " ";
    const std::size_t shown = usage.find(head);
    EXPECT_NE(shown, std::string::npos) << option->name;
    EXPECT_EQ(usage.find(head, shown + 1), std::string::npos) << option->name;
  }
  struct Case {
    std::vector<std::string> option;
    std::vector<std::string> takenBy;
  };
  const Case cases[] = {
      {{"--invert", "DTR"}, {"ftdi", "ftdi-sim"}},
      {{"--baud", "57600"}, {"bridge:COM5"}},
      {{"--fast"}, {"sim"}},
      {{"--sim-fault", "absent"}, {"sim", "ftdi-sim"}},
      {{"--sim-fault", "busy"}, {"sim"}},
      {{"--sim-line-us", "5"}, {"sim"}},
  };
  for (const Case& c : cases) {
    for (const std::string port : {"COM2", "/nowhere/tty", "sim", "ftdi", "ftdi-sim", "bridge:COM5"}) {
      SCOPED_TRACE(c.option[0] + " with " + port);
      std::vector<std::string> args{"--port", port};
      args.insert(args.end(), c.option.begin(), c.option.end());
      args.push_back("erase");
      const bool taken = std::find(c.takenBy.begin(), c.takenBy.end(), port) != c.takenBy.end();
      if (!taken) {
        EXPECT_THROW(ParseCommandLine(args), UsageError);
        continue;
      }
      const CliOptions options = ParseCommandLine(args);
      EXPECT_EQ(options.backend, FindBackend(port));
      EXPECT_EQ(options.backendOptions.at(c.option[0]), std::vector<std::string>{c.option.size() > 1 ? c.option[1] : ""});
    }
  }
}

}  // namespace
}  // namespace drelvan::test
