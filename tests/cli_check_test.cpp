// drelvan-cli check against every wiring fault the simulation has, on the serial path (sim) and
// the FT232R (ftdi-sim): it must say what docs/wiring.md's Troubleshooting table says, and leave
// the chip's memory as it found it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

CommandRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

// Memories that no fault reads back by chance: every byte differs from its neighbours, none of
// the probe's bytes is FF or 00.
std::string Pattern(std::size_t size, int step, int start) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((static_cast<int>(i) * step + start) & 0xFF);
  return bytes;
}

struct Chip {
  std::string code, eeprom;
};

struct CheckRun {
  CommandRun cli;
  Chip after;
};

// check on the port with the fault, the chip holding `before`.
CheckRun Check(const std::string& port, const std::string& fault, const Chip& before, std::vector<std::string> more = {}) {
  static int runs = 0;
  const std::string name = "check" + std::to_string(++runs);
  const std::string codeOut = WriteTempFile(name + "-code.out", ""), eepromOut = WriteTempFile(name + "-ee.out", "");
  std::vector<std::string> args{"--port", port, "--image-in", WriteTempFile(name + "-code.in", before.code),
                                "--image-out", codeOut};
  // A chip without EEPROM has none to load.
  if (!before.eeprom.empty()) {
    args.insert(args.end(), {"--eeprom-in", WriteTempFile(name + "-ee.in", before.eeprom), "--eeprom-out", eepromOut});
  }
  if (port == "sim") args.push_back("--fast");
  if (!fault.empty()) args.insert(args.end(), {"--sim-fault", fault});
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("check");
  CheckRun run;
  run.cli = Cli(args);
  run.after = {ReadAll(codeOut), before.eeprom.empty() ? std::string() : ReadAll(eepromOut)};
  return run;
}

const std::vector<std::string> Miso{"--miso", "cts"};

struct Case {
  const char* port;
  const char* fault;
  int code;
  std::vector<std::string> says;
  std::vector<std::string> saysNot;
  // On the blank chip, where it reads otherwise: every answer one resting level, which tells
  // nothing of the probe's byte, so nothing is written without --yes.
  std::optional<std::vector<std::string>> blankSays{};
  int blankCode = 1;
};

// The FF group's causes in the table's order; MISO among them only where the input has a pull-up.
std::vector<std::string> FfGroup(bool pullUp) {
  std::vector<std::string> lines{"every answer read FF", "  1. the crystal not running", "  2. RST not reaching the chip"};
  if (pullUp) {
    lines.push_back("  3. MISO not connected to CTS: the input's pull-up reads FF");
    lines.push_back("  4. SCK or MOSI open");
    lines.push_back("  5. SCK and MOSI swapped");
  } else {
    lines.push_back("  3. SCK or MOSI open");
    lines.push_back("  4. SCK and MOSI swapped");
  }
  return lines;
}

std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

const std::vector<std::string> Proven{"the top bit turned over and back", "the loop is proven"};
const std::vector<std::string> Inverted{"MISO is inverted", "its complement", "holds its old value"};
const std::vector<std::string> Changing{"the answers change from read to read", "nothing was written"};
const std::vector<std::string> SerialZero{"every answer read 00", "  1. MISO not reaching CTS", "  2. no supply on the chip",
                                          "  3. a blank chip read through an inverting stage"};
const std::vector<std::string> PulledUpZero{"every answer read 00", "  1. no supply on the chip",
                                            "  2. a blank chip read through an inverting stage"};
const std::vector<std::string> BlankFf{"every answer read FF: a blank chip reads so",
                                       "check --yes rewrites EEPROM byte 07FF with FF, which a blank chip holds there already"};
const std::vector<std::string> NoWrite{"writing EEPROM", "now holds FF"};

const std::vector<Case>& Table() {
  static const std::vector<Case> table{
      {"sim", "", 0, Proven, {"MISO is inverted"}, Then(FfGroup(false), BlankFf)},
      {"sim", "no-supply", 1, SerialZero, NoWrite},
      {"sim", "no-crystal", 1, FfGroup(false), {"MISO not connected", "writing EEPROM"}},
      {"sim", "open:RST", 1, FfGroup(false), NoWrite},
      {"sim", "open:SCK", 1, FfGroup(false), NoWrite},
      {"sim", "open:MOSI", 1, FfGroup(false), NoWrite},
      {"sim", "open:MISO", 1, SerialZero, NoWrite},
      {"sim", "swapped", 1, FfGroup(false), NoWrite},
      {"sim", "inverted-miso", 1, Inverted, {"the loop is proven:"}, Then(SerialZero, {"check --yes writes FF into"})},
      {"sim", "running", 1, Changing, {"writing EEPROM"}},
      {"ftdi-sim", "", 0, Proven, {"MISO is inverted"}, Then(FfGroup(true), BlankFf)},
      {"ftdi-sim", "no-supply", 1, PulledUpZero, {"MISO not reaching", "writing EEPROM"}},
      {"ftdi-sim", "no-crystal", 1, FfGroup(true), NoWrite},
      {"ftdi-sim", "open:RST", 1, FfGroup(true), NoWrite},
      {"ftdi-sim", "open:SCK", 1, FfGroup(true), NoWrite},
      {"ftdi-sim", "open:MOSI", 1, FfGroup(true), NoWrite},
      {"ftdi-sim", "open:MISO", 1, FfGroup(true), NoWrite},
      {"ftdi-sim", "swapped", 1, FfGroup(true), NoWrite},
      {"ftdi-sim", "inverted-miso", 1, Inverted, {"the loop is proven:"}, Then(PulledUpZero, {"check --yes writes FF into"})},
      {"ftdi-sim", "running", 1, Changing, {"writing EEPROM"}},
  };
  return table;
}

// Each fault on a blank chip (what a first try meets) and on one that holds a program and data.
TEST(CliCheck, SaysWhatTheTableSaysForEveryWiringFaultAndLeavesTheChipAsItFoundIt) {
  const Chip blank{std::string(8192, '\xFF'), std::string(2048, '\xFF')};
  const Chip used{Pattern(8192, 13, 5), Pattern(2048, 7, 3)};  // EEPROM 07FF holds FC, code 0000 05
  for (const Case& c : Table()) {
    for (const Chip* chip : {&blank, &used}) {
      const std::string label = std::string(c.port) + " " + (c.fault[0] ? c.fault : "(sound)") +
                                (chip == &blank ? ", blank chip" : ", used chip");
      const CheckRun run = Check(c.port, c.fault, *chip, Miso);
      const std::string& out = run.cli.out;
      const bool blankReadsOtherwise = chip == &blank && c.blankSays;
      EXPECT_EQ(run.cli.code, blankReadsOtherwise ? c.blankCode : c.code) << label << "\n" << out << run.cli.err;
      // The used chip's inversion reads data, not a resting level: the rest of its account holds.
      const bool resting = chip == &blank || std::string(c.fault) != "inverted-miso";
      for (const std::string& line : blankReadsOtherwise ? *c.blankSays : c.says) {
        if (resting || line != "holds its old value") {
          EXPECT_TRUE(Has(out, line)) << label << ": no '" << line << "'\n" << out;
        }
      }
      if (!blankReadsOtherwise) {
        for (const std::string& line : c.saysNot) EXPECT_FALSE(Has(out, line)) << label << ": '" << line << "'\n" << out;
      } else {
        EXPECT_FALSE(Has(out, "writing EEPROM")) << label << "\n" << out;
      }
      EXPECT_EQ(run.after.code, chip->code) << label;
      EXPECT_EQ(run.after.eeprom, chip->eeprom) << label;
    }
  }
}

// --yes lets the probe write where every answer read one resting level: a blank chip is proven,
// or its inversion found and its FF put back; with MISO open the byte takes the FF, the one
// change check warns of before it is asked.
TEST(CliCheck, WithYesTheProbeWritesWhereTheAnswersToldNothingAndSaysWhatThatCosts) {
  const Chip blank{std::string(8192, '\xFF'), std::string(2048, '\xFF')};
  const Chip used{Pattern(8192, 13, 5), Pattern(2048, 7, 3)};
  std::vector<std::string> yes = Miso;
  yes.push_back("--yes");
  for (const char* port : {"sim", "ftdi-sim"}) {
    const CheckRun sound = Check(port, "", blank, yes);
    EXPECT_EQ(sound.cli.code, 0) << port << "\n" << sound.cli.out;
    EXPECT_TRUE(Has(sound.cli.out, "the loop is proven")) << sound.cli.out;
    EXPECT_EQ(sound.after.eeprom, blank.eeprom);

    const CheckRun inverted = Check(port, "inverted-miso", blank, yes);
    EXPECT_EQ(inverted.cli.code, 1) << inverted.cli.out;
    EXPECT_TRUE(Has(inverted.cli.out, "MISO is inverted")) << inverted.cli.out;
    EXPECT_EQ(inverted.after.eeprom, blank.eeprom);

    const CheckRun open = Check(port, "open:MISO", used, yes);
    EXPECT_EQ(open.cli.code, 1) << open.cli.out;
    EXPECT_TRUE(Has(open.cli.out, "now holds FF, whatever it held")) << open.cli.out;
    std::string expected = used.eeprom;
    expected[0x7FF] = '\xFF';
    EXPECT_EQ(open.after.eeprom, expected) << port;
    EXPECT_EQ(open.after.code, used.code) << port;
  }
}

// The probe writes what the byte holds, or FF first for a 00 (which an open CTS reads too) and
// then 00 back; inverted, it puts the true value back, whatever the value.
TEST(CliCheck, TheProbeLeavesEveryValueOfItsByteAsItWas) {
  for (const char* port : {"sim", "ftdi-sim"}) {
    for (const char* fault : {"", "inverted-miso"}) {
      for (const int value : {0x00, 0x7F, 0x80, 0xA5, 0xFF}) {
        std::string eeprom = Pattern(2048, 7, 3);
        eeprom[0x7FF] = static_cast<char>(value);
        const Chip before{Pattern(8192, 13, 5), eeprom};
        const CheckRun run = Check(port, fault, before, Miso);
        const std::string label = std::string(port) + " " + fault + " 07FF=" + std::to_string(value);
        EXPECT_EQ(run.cli.code, fault[0] ? 1 : 0) << label << "\n" << run.cli.out;
        EXPECT_TRUE(Has(run.cli.out, fault[0] ? "MISO is inverted" : "the loop is proven")) << label << "\n" << run.cli.out;
        EXPECT_EQ(run.after.eeprom, before.eeprom) << label << "\n" << run.cli.out;
        EXPECT_EQ(run.after.code, before.code) << label;
      }
    }
  }
}

// A port whose every line change is a USB request looks at the byte only after its cycle has
// ended: check says so instead of proving anything, and without the fourth wire it says what
// the three-wire layout cannot tell.
TEST(CliCheck, SaysWhatItCannotTellOnASlowPortAndWithoutTheFourthWire) {
  const Chip blank{std::string(8192, '\xFF'), std::string(2048, '\xFF')};
  const CheckRun slow = Check("sim", "", blank, {"--miso", "cts", "--yes", "--sim-line-us", "1000"});
  EXPECT_EQ(slow.cli.code, 1) << slow.cli.out;
  EXPECT_TRUE(Has(slow.cli.out, "ms: a port this slow may look only after a cycle")) << slow.cli.out;
  EXPECT_FALSE(Has(slow.cli.out, "loop is proven")) << slow.cli.out;

  for (const char* port : {"sim", "ftdi-sim"}) {
    const CheckRun three = Check(port, "", blank);
    EXPECT_EQ(three.cli.code, 1) << three.cli.out;
    EXPECT_TRUE(Has(three.cli.out, "programming mode entered")) << three.cli.out;
    EXPECT_TRUE(Has(three.cli.out, "three-wire layout (no --miso cts)")) << three.cli.out;
    EXPECT_TRUE(Has(three.cli.out, "the fourth wire, the chip's MISO to CTS")) << three.cli.out;
    EXPECT_TRUE(Has(three.cli.err, "drelvan-cli: check: not proven: without MISO nothing comes back")) << three.cli.err;
    EXPECT_EQ(three.after.eeprom, blank.eeprom);
  }
}

// The AT89S51/52 answer Programming Enable and give their signature: check writes nothing. The
// AT89S53 is read, and rewritten at 2FFF only with --yes.
TEST(CliCheck, OnTheChipsWithoutEepromItSaysWhatTheTableSays) {
  struct Case {
    const char* chip;
    std::size_t size;
    const char* fault;
    std::vector<std::string> more;
    int code;
    std::vector<std::string> says;
  };
  const std::vector<Case> table{
      {"89s52", 8192, "", {}, 0,
       {"Programming Enable answered 69: the chip is in programming mode", "signature 1E 52 06: an AT89S52", "the loop is proven"}},
      {"89s51", 4096, "", {}, 0, {"Programming Enable answered 69", "signature 1E 51 06: an AT89S51", "the loop is proven"}},
      {"89s52", 8192, "inverted-miso", {}, 1, {"Programming Enable answered 96 instead of 69", "MISO is inverted: 96 is 69 complemented"}},
      {"89s52", 8192, "no-crystal", {}, 1, {"Programming Enable answered FF instead of 69", "  1. the crystal not running"}},
      {"89s52", 8192, "no-supply", {}, 1, {"Programming Enable answered 00 instead of 69", "no supply on the chip"}},
      {"89s52", 8192, "running", {}, 1, {"the answers change from read to read"}},
      {"89s53", 12288, "", {}, 1, {"the chip answers with data", "check --yes rewrites code byte 2FFF"}},
      {"89s53", 12288, "", {"--yes"}, 0, {"writing code byte 2FFF with", "the top bit turned over and back", "the loop is proven"}},
      {"89s53", 12288, "inverted-miso", {"--yes"}, 1, {"MISO is inverted", "holds its old value"}},
      // On the FT232R four reads in a row may catch a running target's pin standing still: the
      // byte is read before and after the code, and nothing is written.
      {"89s53", 12288, "running", {"--yes"}, 1, {"the answers change from read to read", "nothing was written"}},
  };
  // --chip comes with the chip family's command line; before it this run has nothing to test.
  const CommandRun chipOption = Cli({"--port", "sim", "--fast", "--chip", "89s52", "--miso", "cts", "check"});
  if (Has(chipOption.err, "unknown option --chip")) GTEST_SKIP() << "no --chip on this command line yet";
  for (const char* port : {"sim", "ftdi-sim"}) {
    for (const Case& c : table) {
      const Chip before{Pattern(c.size, 13, 5), ""};
      std::vector<std::string> more{"--miso", "cts", "--chip", c.chip};
      more.insert(more.end(), c.more.begin(), c.more.end());
      const CheckRun run = Check(port, c.fault, before, more);
      const std::string label = std::string(port) + " " + c.chip + " " + c.fault + "\n" + run.cli.out + run.cli.err;
      EXPECT_EQ(run.cli.code, c.code) << label;
      for (const std::string& line : c.says) EXPECT_TRUE(Has(run.cli.out, line)) << "no '" << line << "': " << label;
      EXPECT_EQ(run.after.code, before.code) << label;
    }
  }
}

TEST(CliCheck, TakesNoFileAndTheWiringFaultsOnlyWhereAChipIsSimulated) {
  const CommandRun file = Cli({"--port", "sim", "--fast", "check", "x.hex"});
  EXPECT_EQ(file.code, 2);
  EXPECT_TRUE(Has(file.err, "check takes no file")) << file.err;
  const CommandRun serial = Cli({"--port", "/dev/null-nothing", "--sim-fault", "open:MISO", "check"});
  EXPECT_EQ(serial.code, 2);
  EXPECT_TRUE(Has(serial.err, "--sim-fault's wiring faults need --port")) << serial.err;
  const CommandRun yes = Cli({"--port", "sim", "--fast", "--chip", "89s52", "--miso", "cts", "--yes", "check"});
  EXPECT_EQ(yes.code, 2);
  EXPECT_TRUE(Has(yes.err, "--yes: check writes nothing on the 89s52")) << yes.err;
  const CommandRun unknown = Cli({"--port", "sim", "--sim-fault", "open:XTAL", "check"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_TRUE(Has(unknown.err, "open:MISO, swapped, inverted-miso")) << unknown.err;
}

}  // namespace
}  // namespace drelvan::test
