// drelvan-cli --crystal and --sim-crystal: every job at the chip's own clock phases, the
// simulated chip's crystal, and a crystal given too high.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/HexRecords.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

CommandRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The simulated serial port runs on the real clock here: on the virtual one (--fast) every wait
// ends on a whole microsecond, which would hide a phase a little too short.
TEST(CliCrystal, EveryJobRunsWithNoViolationAtTheChipsCrystalOnBothSimulatedBackEnds) {
  const std::string hex = WriteTempFile("crystal.hex", Lines({DataRecord(0x0100, Counting(32, 3)), EndRecord}));
  const std::string bin = WriteTempFile("crystal.bin", std::string(24, '\x3C'));
  const std::string image = WriteTempFile("crystal.img", std::string(8192, '\x3C'));
  struct Case {
    std::vector<std::string> job;
    std::string said;  // on stderr besides the summary
  };
  const Case cases[] = {
      {{"erase"}, ""},
      {{"flash-hex", hex}, "verified 32 bytes"},  // --crystal verifies without --verify
      {{"--poll", "flash-bin", bin}, "verified 24 bytes"},
      {{"--image-in", image, "verify-bin", image}, "verified 8192 bytes"},
      {{"read-hex", WriteTempFile("crystal-read.hex", "")}, ""},
      {{"eeprom-write", hex}, "verified 32 bytes"},
      {{"eeprom-read", WriteTempFile("crystal-ee.bin", "")}, ""},
      {{"lock", "3", "--yes"}, ""},
  };
  for (const char* port : {"sim", "ftdi-sim"}) {
    for (const Case& c : cases) {
      const CommandRun run =
          Cli(Joined({"--port", port, "--miso", "cts", "--quiet", "--crystal", "12", "--sim-crystal", "12"}, c.job));
      EXPECT_EQ(run.code, 0) << port << " " << c.job[0] << "\n" << run.err;
      EXPECT_TRUE(Has(run.err, " 0 timing violations")) << port << " " << c.job[0] << "\n" << run.err;
      EXPECT_TRUE(Has(run.err, c.said)) << port << " " << c.job[0] << "\n" << run.err;
      // The FT232R's stream at one sample a phase: 2.084 us at 12 MHz asks 480 000 a second,
      // capped at 400 000 (the simulated adapter's nominal clock reaches it exactly).
      if (std::string(port) == "ftdi-sim") {
        EXPECT_TRUE(Has(run.err, " at 400000 a second (as measured)")) << c.job[0] << "\n" << run.err;
      }
    }
  }
}

TEST(CliCrystal, ACrystalGivenTooHighShowsAsViolationsAndFailsTheRun) {
  const std::string hex = WriteTempFile("crystal.hex", Lines({DataRecord(0x0100, Counting(16, 3)), EndRecord}));
  // On the virtual clock, whose waits end on a whole microsecond and so are the same on every
  // machine (on the real one a slow machine, or a sanitizer, lengthens every phase and may hide a
  // crystal given twice too high): a 24 MHz phase on a 3 MHz chip.
  const CommandRun run =
      Cli({"--port", "sim", "--fast", "--miso", "cts", "--quiet", "--crystal", "24", "--sim-crystal", "3", "flash-hex", hex});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_FALSE(Has(run.err, " 0 timing violations")) << run.err;
  EXPECT_TRUE(Has(run.err, "; the chip needs 0.0080 ms on its 3 MHz crystal")) << run.err;
  // The same on a chip with the crystal given.
  const CommandRun matched = Cli(
      {"--port", "sim", "--fast", "--miso", "cts", "--quiet", "--crystal", "24", "--sim-crystal", "24", "flash-hex", hex});
  EXPECT_EQ(matched.code, 0) << matched.err;
  EXPECT_TRUE(Has(matched.err, " 0 timing violations")) << matched.err;
}

TEST(CliCrystal, RefusesACrystalTheChipCannotHaveAndOneWithNothingToReadBack) {
  const std::string hex = WriteTempFile("any.hex", Lines({EndRecord}));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> sim{"--port", "sim", "--fast", "--miso", "cts"};
  const Case cases[] = {
      {Joined(sim, {"--crystal", "2.9", "erase"}), "--crystal takes the chip's crystal in MHz, 3 to 24, not '2.9'"},
      {Joined(sim, {"--crystal", "24.5", "erase"}), "--crystal takes the chip's crystal in MHz, 3 to 24, not '24.5'"},
      {Joined(sim, {"--crystal", "12MHz", "erase"}), "not '12MHz'"},
      {Joined(sim, {"--crystal", "", "erase"}), "not ''"},
      {Joined(sim, {"--crystal", "nan", "erase"}), "not 'nan'"},
      // Plain decimals only, as every figure of the command line: what strtod also takes is not one.
      {Joined(sim, {"--crystal", "0x10", "erase"}), "not '0x10'"},
      {Joined(sim, {"--crystal", "1e1", "erase"}), "not '1e1'"},
      {Joined(sim, {"--crystal", " 12", "erase"}), "not ' 12'"},
      {Joined(sim, {"--sim-crystal", "0x1p4", "erase"}), "not '0x1p4'"},
      {Joined(sim, {"--sim-write-ms", "0x2", "erase"}), "not '0x2'"},
      {Joined(sim, {"--sim-crystal", "25", "erase"}), "--sim-crystal takes the chip's crystal in MHz, 3 to 24"},
      {{"--port", "sim", "--fast", "--crystal", "12", "flash-hex", hex},
       "--crystal has every write read back (--verify): it needs the chip's MISO wired to CTS (--miso cts)"},
      {{"--port", "ftdi-sim", "--crystal", "12", "eeprom-write", hex}, "--crystal has every write read back"},
      {{"--port", "COM1", "--crystal", "12", "flash-bin", hex}, "--crystal has every write read back"},
      {{"--port", "COM1", "--sim-crystal", "12", "erase"}, "--sim-crystal needs --port sim"},
      {Joined(sim, {"--crystal", "12", "--crystal", "12", "erase"}), "--crystal is given twice"},
  };
  for (const Case& c : cases) {
    const CommandRun run = Cli(c.args);
    EXPECT_EQ(run.code, 2) << c.message << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
  }
  const CommandRun help = Cli({"--help"});
  for (const char* part : {"--crystal MHZ", "3 to 24 MHz: each clock phase 25 crystal periods", "implies --verify", "--sim-crystal MHZ", "12 MHz unless given"}) {
    EXPECT_TRUE(Has(help.out, part)) << part << "\n" << help.out;
  }
}

}  // namespace
}  // namespace drelvan::test
