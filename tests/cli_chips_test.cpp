// drelvan-cli --chip: each chip's sizes, bounds and refusals, identify, --chip auto, and the
// AT89S8252 default as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/HexRecords.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

CommandRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

std::vector<std::string> On(const std::string& port, std::vector<std::string> more) {
  std::vector<std::string> args{"--port", port};
  if (port == "sim") args.push_back("--fast");
  args.insert(args.end(), more.begin(), more.end());
  return args;
}
std::vector<std::string> Sim(std::vector<std::string> more) { return On("sim", std::move(more)); }

const std::string ThreeBytes = Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}), EndRecord});

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What each chip holds and refuses, said in the chip's own figures; the file's faults before a
// line moves (no summary), the command line's before the port (exit 2).
TEST(CliChips, EachChipsSizesBoundsAndRefusalsFollowIt) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // within stderr, or stdout for a listing
  };
  const std::string beyond51 = WriteTempFile("beyond51.hex", Lines({DataRecord(0x1000, {0x01}), EndRecord}));
  const std::string beyond53 = WriteTempFile("beyond53.hex", Lines({DataRecord(0x3000, {0x01}), EndRecord}));
  const std::string top53 = WriteTempFile("top53.hex", Lines({DataRecord(0x2FFF, {0x5A}), EndRecord}));
  const std::string image = WriteTempFile("two.bin", "\x01\x02");
  const Case cases[] = {
      {Sim({"--chip", "89s51", "flash-bin", WriteTempFile("4097.bin", std::string(4097, 'x'))}), 1,
       "drelvan-cli: 4097.bin is 4097 bytes; the chip holds 4096\n"},
      {Sim({"--chip", "89s52", "flash-bin", WriteTempFile("8193.bin", std::string(8193, 'x'))}), 1,
       "drelvan-cli: 8193.bin is 8193 bytes; the chip holds 8192\n"},
      {Sim({"--chip", "89s53", "flash-bin", WriteTempFile("12289.bin", std::string(12289, 'x'))}), 1,
       "drelvan-cli: 12289.bin is 12289 bytes; the chip holds 12288\n"},
      {Sim({"--chip", "89s51", "flash-hex", beyond51}), 1,
       "beyond51.hex, line 1: the record's bytes 1000-1000 reach beyond the chip's 4 KB code memory (0000-0FFF)"},
      {Sim({"--chip", "89s53", "flash-hex", beyond53}), 1,
       "beyond53.hex, line 1: the record's bytes 3000-3000 reach beyond the chip's 12 KB code memory (0000-2FFF)"},
      {Sim({"--chip", "89s53", "flash-hex", top53}), 0, "2FFF  5A"},
      {Sim({"--chip", "89s51", "--miso", "cts", "read-bin", TempFolder() + "/r51.bin"}), 0, "read 4096 bytes into"},
      {Sim({"--chip", "89s53", "--miso", "cts", "read-bin", TempFolder() + "/r53.bin"}), 0, "read 12288 bytes into"},
      {Sim({"--chip", "89s52", "--miso", "cts", "read-bin", TempFolder() + "/r52.bin"}), 0, "read 8192 bytes into"},
      // The EEPROM is the AT89S8252's alone.
      {Sim({"--chip", "89s51", "eeprom-write", image}), 2,
       "drelvan-cli: eeprom-write: the AT89S51 has no EEPROM; only the AT89S8252 has one\n"},
      {Sim({"--chip", "89s52", "--miso", "cts", "eeprom-read", "e.bin"}), 2,
       "drelvan-cli: eeprom-read: the AT89S52 has no EEPROM; only the AT89S8252 has one\n"},
      {Sim({"--chip", "89s53", "--miso", "cts", "eeprom-verify", image}), 2,
       "drelvan-cli: eeprom-verify: the AT89S53 has no EEPROM; only the AT89S8252 has one\n"},
      {Sim({"--chip", "89s53", "--eeprom-out", "e.bin", "erase"}), 2, "drelvan-cli: --eeprom-out: the AT89S53 has no EEPROM\n"},
      {Sim({"--chip", "auto", "--miso", "cts", "eeprom-write", image}), 2,
       "eeprom-write: --chip auto finds an AT89S51 or AT89S52, which have no EEPROM"},
      {Sim({"--chip", "89s8252", "eeprom-write", image}), 0, "sim: 2 EEPROM bytes written"},
      // The crystal's range is the chip's, wherever --chip stands.
      {Sim({"--chip", "89s52", "--crystal", "33", "erase"}), 0, "chip erased (all FF)"},
      {Sim({"--crystal", "33", "--chip", "89s51", "erase"}), 0, "chip erased (all FF)"},
      {Sim({"--crystal", "33", "erase"}), 2, "--crystal takes the chip's crystal in MHz, 3 to 24, not '33'"},
      {Sim({"--chip", "89s53", "--crystal", "30", "erase"}), 2, "--crystal takes the chip's crystal in MHz, 3 to 24, not '30'"},
      // Lock: every chip's modes are 2 to 4; the AT89S51/52 are set in turn.
      {Sim({"--chip", "89s52", "--miso", "cts", "lock", "4", "--yes"}), 0, ", lock mode 4;"},
      {Sim({"--chip", "89s53", "lock", "3", "--yes"}), 0, ", lock mode 3;"},
      {Sim({"--chip", "89s51", "lock", "5", "--yes"}), 2, "lock takes a MODE: 2, 3 or 4"},
      // The names.
      {Sim({"--chip", "89S52", "erase"}), 0, "chip erased (all FF)"},
      {Sim({"--chip", "at89s52", "erase"}), 2, "--chip takes 89s8252, 89s51, 89s52, 89s53 or auto, not 'at89s52'"},
      {Sim({"--chip", "89s52", "--chip", "89s51", "erase"}), 2, "--chip is given twice"},
      {Sim({"--chip", "--miso", "erase"}), 2, "--chip needs a value (NAME), not the option --miso"},
      // The erase says nothing of an EEPROM the chip has not.
      {Sim({"--chip", "89s52", "--erase", "flash-hex", WriteTempFile("three.hex", ThreeBytes)}), 0,
       " 0 timing violations, chip holds the file's bytes"},
  };
  for (const Case& c : cases) {
    const CommandRun run = Cli(c.args);
    EXPECT_EQ(run.code, c.code) << c.message << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, c.message) || Has(run.out, c.message)) << c.message << "\n" << run.out << run.err;
    if (c.code == 1) {
      EXPECT_FALSE(Has(run.err, "timing violations")) << "the file's fault stops the run before the port: " << run.err;
    }
    EXPECT_FALSE(Has(run.err, "EEPROM") && Has(run.err, "warning: the erase")) << run.err;
  }
}

TEST(CliChips, IdentifySaysWhatAnsweredLineByLine) {
  for (const std::string port : {"sim", "ftdi-sim"}) {
    SCOPED_TRACE(port);
    const CommandRun run = Cli(On(port, {"--miso", "cts", "identify"}));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Programming Enable: FF on MISO, not the 69 of an AT89S51 or AT89S52\n"
              "no signature: an AT89S8252 or AT89S53, or no chip answering\n");
    EXPECT_TRUE(Has(run.err, "sim: 0 bytes written, 0 timing violations")) << run.err;
    // Through an inverting stage the answer is 69 complemented, which identify points out.
    const CommandRun inverted = Cli(On(port, {"--sim-chip", "89s52", "--sim-fault", "inverted-miso", "--miso", "cts", "identify"}));
    EXPECT_EQ(inverted.out,
              "Programming Enable: 96 on MISO, not the 69 of an AT89S51 or AT89S52\n"
              "96 is 69 with every bit turned over: MISO may pass an inverting stage; check says more\n"
              "no signature: an AT89S8252 or AT89S53, or no chip answering\n");
    // What identify found is its result, which --quiet leaves.
    EXPECT_EQ(Cli(On(port, {"--miso", "cts", "--quiet", "identify"})).out, run.out);
  }
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {Sim({"identify"}), "identify reads the chip back: it needs the chip's MISO wired to CTS (--miso cts)"},
      {Sim({"--miso", "cts", "--chip", "89s52", "identify"}), "identify finds the chip itself: --chip goes with the other jobs"},
      {Sim({"--miso", "cts", "identify", "x"}), "identify takes nothing more"},
      {Sim({"--chip", "auto", "erase"}),
       "--chip auto tells the chips apart by their answers: it needs the chip's MISO wired to CTS (--miso cts)"},
      {Sim({"--chip", "AUTO", "erase"}),
       "--chip auto tells the chips apart by their answers: it needs the chip's MISO wired to CTS (--miso cts)"},
      {Sim({"--chip", "auto", "--miso", "cts", "check"}),
       "check reads and explains the chip's answers itself, so it needs the chip named: --chip 89s8252, 89s51, "
       "89s52, 89s53 (identify tells an AT89S51 or AT89S52 by its answers)"},
  };
  for (const auto& [args, message] : refused) {
    const CommandRun run = Cli(args);
    EXPECT_EQ(run.code, 2) << message;
    EXPECT_EQ(run.err, "drelvan-cli: " + message + "\nrun 'drelvan-cli --help' for the options\n");
  }
}

// With auto and no other chip asked of the simulator, the simulated chip is the probe's, the
// AT89S52: found, and the job runs for it.
TEST(CliChips, AutoFindsTheChipAndRunsTheJobForIt) {
  const std::string hex = WriteTempFile("auto.hex", ThreeBytes);
  for (const std::string port : {"sim", "ftdi-sim"}) {
    SCOPED_TRACE(port);
    const CommandRun run = Cli(On(port, {"--chip", "auto", "--miso", "cts", "--verify", "flash-hex", hex}));
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "0000  02 00 30\n0000 \n");
    EXPECT_TRUE(Has(run.err, "--chip auto: the chip is an AT89S52 (signature 1E 52 06)\n")) << run.err;
    EXPECT_TRUE(Has(run.err, "0 timing violations, chip holds the file's bytes")) << run.err;
  }
}

// identify on each chip the simulator holds, over the serial lines and the FT232R.
TEST(CliChips, IdentifyTellsEachSimulatedChip) {
  const std::string none =
      "Programming Enable: FF on MISO, not the 69 of an AT89S51 or AT89S52\n"
      "no signature: an AT89S8252 or AT89S53, or no chip answering\n";
  const std::pair<std::string, std::string> cases[] = {
      {"89s8252", none},
      {"89s53", none},
      {"89s51",
       "Programming Enable: 69, as an AT89S51 or AT89S52 answers\nsignature: 1E 51 06\nthe chip is an AT89S51\n"
       "AT89S51: 4 KB code (0000-0FFF), no EEPROM, crystal 3-33 MHz, pages of 256 bytes, erase before "
       "reprogramming, signature 1E 51 06\n"},
      {"89s52",
       "Programming Enable: 69, as an AT89S51 or AT89S52 answers\nsignature: 1E 52 06\nthe chip is an AT89S52\n"
       "AT89S52: 8 KB code (0000-1FFF), no EEPROM, crystal 3-33 MHz, pages of 256 bytes, erase before "
       "reprogramming, signature 1E 52 06\n"},
  };
  for (const std::string port : {"sim", "ftdi-sim"}) {
    for (const auto& [chip, lines] : cases) {
      SCOPED_TRACE(port + " " + chip);
      const CommandRun run = Cli(On(port, {"--sim-chip", chip, "--miso", "cts", "identify"}));
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.out, lines);
      EXPECT_TRUE(Has(run.err, ": 0 bytes written, ")) << run.err;
      EXPECT_TRUE(Has(run.err, " 0 timing violations")) << run.err;
    }
  }
}

TEST(CliChips, AutoRunsTheJobForTheChipFoundOrRefusesWhereNoneAnswers) {
  const std::string hex = WriteTempFile("auto.hex", ThreeBytes);
  const std::string past4k = WriteTempFile("past4k.hex", Lines({DataRecord(0x1800, {0x01}), EndRecord}));
  for (const std::string port : {"sim", "ftdi-sim"}) {
    for (const std::string chip : {"89s51", "89s52"}) {
      SCOPED_TRACE(port + " " + chip);
      const CommandRun run = Cli(On(port, {"--sim-chip", chip, "--chip", "auto", "--miso", "cts", "flash-hex", hex}));
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.out, "0000  02 00 30\n0000 \n");
      EXPECT_TRUE(Has(run.err, "--chip auto: the chip is an AT" + std::string(chip == "89s51" ? "89S51 (signature 1E 51 06)"
                                                                                                : "89S52 (signature 1E 52 06)")))
          << run.err;
        EXPECT_TRUE(Has(run.err, "0 timing violations, chip holds the file's bytes")) << run.err;
    }
    // The file fits the AT89S52 that auto may find, not the AT89S51 it found: refused before a write.
    const CommandRun small = Cli(On(port, {"--sim-chip", "89s51", "--chip", "auto", "--miso", "cts", "flash-hex", past4k}));
    EXPECT_EQ(small.code, 1);
    EXPECT_TRUE(Has(small.err, "past4k.hex, line 1: the record's bytes 1800-1800 reach beyond the chip's 4 KB code "
                               "memory (0000-0FFF)")) << small.err;
    EXPECT_TRUE(Has(small.err, ": 0 bytes written, ")) << small.err;
    for (const std::string chip : {"89s8252", "89s53"}) {
      SCOPED_TRACE(port + " " + chip);
      const CommandRun run = Cli(On(port, {"--sim-chip", chip, "--chip", "auto", "--miso", "cts", "erase"}));
      EXPECT_EQ(run.code, 1);
      EXPECT_TRUE(Has(run.err, "drelvan-cli: --chip auto found no AT89S51 or AT89S52: no signature: an AT89S8252 or "
                               "AT89S53, or no chip answering; name the chip with --chip 89s8252 or --chip 89s53\n"))
          << run.err;
      EXPECT_TRUE(Has(run.err, "chip not erased")) << run.err;
    }
  }
}

// A job for an AT89S51 on an AT89S52 (and the other way round) stops before its first write,
// erase or lock: the chip's memory and lock bits are as they were.
TEST(CliChips, AJobForOneChipRefusesAnotherBeforeItWritesAByte) {
  const std::string hex = WriteTempFile("refused.hex", ThreeBytes);
  const std::string preset = WriteTempFile("preset.img", std::string(8192, '\x5A'));
  const std::vector<std::vector<std::string>> jobs{
      {"erase"}, {"flash-hex", hex}, {"--erase", "flash-hex", hex}, {"flash-bin", hex}, {"lock", "4", "--yes"},
      {"--verify", "--poll", "flash-bin", hex}};
  for (const std::string port : {"sim", "ftdi-sim"}) {
    for (const std::vector<std::string>& job : jobs) {
      SCOPED_TRACE(port + " " + job.front());
      const std::string out = TempFolder() + "/refused.img";
      std::vector<std::string> args{"--sim-chip", "89s52", "--chip", "89s51", "--miso", "cts", "--image-in", preset,
                                    "--image-out", out};
      args.insert(args.end(), job.begin(), job.end());
      const CommandRun run = Cli(On(port, args));
      EXPECT_EQ(run.code, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(Has(run.err, "drelvan-cli: the chip answers as an AT89S52, not an AT89S51: nothing was written or "
                               "erased\n")) << run.err;
      EXPECT_TRUE(Has(run.err, "(AT89S52): 0 bytes written, 3 bytes read, 0 timing violations")) << run.err;
      EXPECT_FALSE(Has(run.err, "lock mode 2") || Has(run.err, "lock mode 3") || Has(run.err, "lock mode 4")) << run.err;
      EXPECT_EQ(ReadAll(out), std::string(8192, '\x5A'));
    }
  }
  const CommandRun other = Cli(Sim({"--sim-chip", "89s51", "--chip", "89s52", "--miso", "cts", "erase"}));
  EXPECT_EQ(other.code, 1);
  EXPECT_TRUE(Has(other.err, "the chip answers as an AT89S51, not an AT89S52: nothing was written or erased")) << other.err;
  // Without MISO nothing can be read, and the job runs as named.
  const CommandRun blind = Cli(Sim({"--sim-chip", "89s52", "--chip", "89s51", "flash-hex", hex}));
  EXPECT_EQ(blind.code, 0) << blind.err;
  EXPECT_TRUE(Has(blind.err, "0 timing violations, chip holds the file's bytes")) << blind.err;
}

// --chip 89s8252 is the default: the same listing, the same messages, the same lines on the
// trace, with every job that reads and so could have read a signature.
TEST(CliChips, TheAt89s8252NamedIsTheDefaultLineForLine) {
  const std::string hex = WriteTempFile("default.hex", ThreeBytes);
  const std::vector<std::vector<std::string>> jobs{
      {"erase"}, {"--verify", "--poll", "flash-hex", hex}, {"flash-bin", hex}, {"lock", "2", "--yes"},
      {"read-bin", TempFolder() + "/read.bin"}};
  for (const std::string port : {"sim", "ftdi-sim"}) {
    for (const std::vector<std::string>& job : jobs) {
      SCOPED_TRACE(port + " " + job.back());
      const std::string plainTrace = TempFolder() + "/plain.vcd";
      const std::string namedTrace = TempFolder() + "/named.vcd";
      std::vector<std::string> plain{"--miso", "cts", "--trace", plainTrace};
      std::vector<std::string> named{"--chip", "89s8252", "--miso", "cts", "--trace", namedTrace};
      plain.insert(plain.end(), job.begin(), job.end());
      named.insert(named.end(), job.begin(), job.end());
      const CommandRun a = Cli(On(port, plain));
      const CommandRun b = Cli(On(port, named));
      EXPECT_EQ(a.code, 0) << a.err;
      EXPECT_EQ(b.code, a.code);
      EXPECT_EQ(b.out, a.out);
      EXPECT_EQ(b.err, a.err);
      EXPECT_FALSE(ReadAll(plainTrace).empty());
      EXPECT_EQ(ReadAll(namedTrace), ReadAll(plainTrace));
    }
  }
}

TEST(CliChips, HelpNamesEveryChipWithItsLimits) {
  const std::string help = Cli({"--help"}).out;
  for (const std::string line : {"--chip NAME        the chip: 89s8252 unless given, 89s51, 89s52, 89s53 or auto",
                                 "89s8252  8 KB code, 2 KB EEPROM, 3-24 MHz, no signature",
                                 "89s51    4 KB code, no EEPROM, 3-33 MHz, signature 1E 51 06",
                                 "89s52    8 KB code, no EEPROM, 3-33 MHz, signature 1E 52 06",
                                 "89s53    12 KB code, no EEPROM, 3-24 MHz, no signature", "] --miso cts identify"}) {
    EXPECT_TRUE(Has(help, line)) << line << "\n" << help;
  }
}

}  // namespace
}  // namespace drelvan::test
