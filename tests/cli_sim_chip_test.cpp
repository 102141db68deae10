// drelvan-cli --sim-chip: the chip on the simulated port, its summary named after it, and its
// own datasheet's violations when a job sends it another chip's lines.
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

TEST(CliSimChip, TheSimulatedChipIsNamedAndHoldsAJobToItsOwnDatasheet) {
  const std::string hex = WriteTempFile("simchip.hex", Lines({DataRecord(0x0100, Counting(32, 3)), EndRecord}));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      // Today's jobs are the AT89S8252's: below 2000H the AT89S53 reads its code instructions
      // the same, and its datasheet sets no rule on SCK at RST's rise.
      {{"--port", "sim", "--fast", "--sim-chip", "89s53", "flash-hex", hex},
       0,
       {"sim (AT89S53): 32 bytes written, 0 timing violations, chip holds the file's bytes"}},
      {{"--port", "ftdi-sim", "--sim-chip", "89s53", "flash-hex", hex},
       0,
       {"sim (AT89S53): 32 bytes written, 0 timing violations, chip holds the file's bytes"}},
      // The AT89S52 sees SCK high at RST's rise and three-byte frames in its four-byte set.
      {{"--port", "sim", "--fast", "--sim-chip", "89s52", "flash-hex", hex},
       1,
       {"sim (AT89S52): ", "SCK high when RST rose", "none of the AT89S52's instructions"}},
      // The AT89S8252's erase folds into the AT89S52's four-byte Programming Enable and the rest
      // is cut off by RST: no violation, and no erase either, which fails the run.
      {{"--port", "sim", "--fast", "--sim-chip", "89s52", "erase"},
       1,
       {"sim (AT89S52): 0 bytes written, 0 timing violations, chip not erased"}},
      {{"--port", "sim", "--fast", "--sim-chip", "89s52", "eeprom-write", hex},
       1,
       {"sim (AT89S52): 0 EEPROM bytes written, ", ", the simulated chip has no EEPROM"}},
      {{"--port", "sim", "--fast", "--sim-chip", "89s8252", "flash-hex", hex},
       0,
       {"sim: 32 bytes written, 0 timing violations, chip holds the file's bytes"}},
      {{"--port", "sim", "--fast", "--sim-chip", "89s51", "--eeprom-in", hex, "erase"},
       1,
       {"--eeprom-in: the simulated AT89S51 has no EEPROM"}},
      {{"--port", "ftdi-sim", "--sim-chip", "89s51", "--sim-fault", "stuck:1500", "erase"},
       1,
       {"--sim-fault stuck:1500 is past the simulated AT89S51's code (0000-0FFF)"}},
      {{"--port", "sim", "--fast", "--sim-chip", "auto", "erase"},
       2,
       {"--sim-chip takes 89s8252, 89s51, 89s52 or 89s53, not 'auto'"}},
  };
  for (const Case& c : cases) {
    const CommandRun run = Cli(c.args);
    EXPECT_EQ(run.code, c.code) << c.args[1] << " " << c.args[c.args.size() - 2] << "\n" << run.err;
    for (const std::string& part : c.said) EXPECT_TRUE(Has(run.err, part)) << part << "\n" << run.err;
  }
}

}  // namespace
}  // namespace drelvan::test
