// drelvan-cli with the fourth wire: verify, read back, DATA polling, erase-first flashing, the
// EEPROM and the lock bits, on the simulated chip as a user runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Command.h"
#include "tests/support/HexRecords.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

using CliRun = CommandRun;

CliRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

// The simulator on the virtual clock with MISO on CTS.
std::vector<std::string> Sim(std::vector<std::string> more) {
  std::vector<std::string> args{"--port", "sim", "--fast", "--miso", "cts"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 256 bytes in 16-byte records at 0100, a quarter of them FF.
std::string SparseHex() {
  std::vector<std::string> lines;
  for (int record = 0; record < 16; ++record) {
    std::vector<std::uint8_t> data = Counting(16, static_cast<std::uint8_t>(record * 8));  // no FF of its own
    for (std::size_t i = 0; i < data.size(); i += 4) data[i] = 0xFF;
    lines.push_back(DataRecord(static_cast<std::uint16_t>(0x0100 + record * 16), data));
  }
  lines.push_back(EndRecord);
  return Lines(lines);
}

TEST(CliMiso, EraseFirstPolledAndVerifiedFlashingListsTheFileAndSendsOnlyWhatIsNotFF) {
  const std::string hex = WriteTempFile("sparse.hex", SparseHex());
  const std::string plainImage = WriteTempFile("plain.img", ""), fastImage = WriteTempFile("fast.img", "");
  const std::string eeprom = WriteTempFile("eeprom.img", "");
  const CliRun plain = Cli(Sim({"--image-out", plainImage, "flash-hex", hex}));
  const CliRun fast = Cli(Sim({"--image-in", WriteTempFile("old.img", std::string(8192, '\x5A')), "--image-out",
                               fastImage, "--eeprom-in", WriteTempFile("ee.img", std::string(2048, '\x33')),
                               "--eeprom-out", eeprom, "--erase", "--poll", "--verify", "flash-hex", hex}));
  ASSERT_EQ(fast.code, 0) << fast.err;
  EXPECT_EQ(fast.out, plain.out);  // every byte listed, the FF too
  EXPECT_TRUE(Has(fast.err, "drelvan-cli: warning: the erase also cleared the 2 KB EEPROM\n")) << fast.err;
  EXPECT_TRUE(Has(fast.err, "sent 192 of 256 bytes; the other 64 are FF, which the erase left there\n")) << fast.err;
  EXPECT_TRUE(Has(fast.err, "verified 256 bytes\n")) << fast.err;
  EXPECT_TRUE(Has(fast.err, "sim: 192 bytes written, ")) << fast.err;
  EXPECT_TRUE(Has(fast.err, "0 timing violations, chip holds the file's bytes")) << fast.err;
  EXPECT_EQ(ReadAll(fastImage), ReadAll(plainImage));  // the erase left FF everywhere else
  EXPECT_EQ(ReadAll(eeprom), std::string(2048, '\xFF'));

  // Without MISO the erase still works; nothing is read.
  const CliRun threeWire = Cli({"--port", "sim", "--fast", "--erase", "flash-bin", WriteTempFile("b.bin", "\xFF\x01\xFF")});
  EXPECT_EQ(threeWire.code, 0) << threeWire.err;
  EXPECT_TRUE(Has(threeWire.err, "sent 1 of 3 bytes")) << threeWire.err;
  EXPECT_FALSE(Has(threeWire.err, "bytes read")) << threeWire.err;
}

TEST(CliMiso, ReadBackGivesWhatWasFlashedAndSrecCatReadsOurHexToTheSameImage) {
  std::string image(8192, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 13 + i / 512);
  const std::string chip = WriteTempFile("chip.img", "");
  ASSERT_EQ(Cli(Sim({"--quiet", "--image-out", chip, "flash-bin", WriteTempFile("all.bin", image)})).code, 0);
  ASSERT_EQ(ReadAll(chip), image);

  const std::string hex = TempFolder() + "/back.hex", bin = TempFolder() + "/back.bin";
  const CliRun readHex = Cli(Sim({"--image-in", chip, "read-hex", hex}));
  ASSERT_EQ(readHex.code, 0) << readHex.err;
  EXPECT_TRUE(Has(readHex.err, "read 8192 bytes into " + hex)) << readHex.err;
  EXPECT_FALSE(Has(readHex.err, "warning")) << readHex.err;
  ASSERT_EQ(Cli(Sim({"--image-in", chip, "read-bin", bin})).code, 0);
  EXPECT_EQ(ReadAll(bin), image);

  // Our own reader takes the file back, byte for byte.
  const CliRun verify = Cli(Sim({"--image-in", chip, "verify-hex", hex}));
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_TRUE(Has(verify.err, "verified 8192 bytes\n")) << verify.err;
  const std::string text = ReadAll(hex);
  EXPECT_EQ(text.substr(0, 45), DataRecord(0x0000, std::vector<std::uint8_t>(image.begin(), image.begin() + 16)) + "\r\n");
  EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");

  if (!HaveCommand("srec_cat")) GTEST_SKIP() << "srec_cat is not installed (Debian package srecord)";
  const std::string converted = TempFolder() + "/srec.bin";
  ASSERT_EQ(RunCommand("srec_cat " + Quote(hex) + " -Intel -o " + Quote(converted) + " -Binary").code, 0);
  EXPECT_EQ(ReadAll(converted), image);
}

TEST(CliMiso, AStuckByteFailsTheVerifyWithItsAddressTheChipsAndTheFilesByte) {
  const std::string hex = WriteTempFile("three.hex", Lines({DataRecord(0x0010, {0x02, 0x00, 0x30}), EndRecord}));
  const CliRun run = Cli(Sim({"--sim-fault", "stuck:0010", "--sim-fault", "stuck:12", "--verify", "flash-hex", hex}));
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_TRUE(Has(run.err, "drelvan-cli: 2 of 3 bytes differ from the file (address: chip, file)\n"
                           "  0010: FF, 02\n  0012: FF, 30\n")) << run.err;
  // The listing is the flash job's, whatever the verify says after it.
  EXPECT_EQ(run.out, "0010  02 00 30\n0000 \n");
}

TEST(CliMiso, AReadingJobLeavesNoPartialFileBehind) {
  const std::string target = TempFolder() + "/kept.hex";
  std::ofstream(target) << "what was there before";
  const CliRun lost = Cli(Sim({"--sim-fault", "unplug:500", "read-hex", target}));
  EXPECT_EQ(lost.code, 1);
  EXPECT_TRUE(Has(lost.err, "drelvan-cli: sim: connection lost")) << lost.err;
  EXPECT_EQ(ReadAll(target), "what was there before");
  EXPECT_FALSE(std::filesystem::exists(target + ".partial"));

  const std::string fresh = TempFolder() + "/fresh.bin";
  EXPECT_EQ(Cli(Sim({"--sim-fault", "unplug:500", "--sim-fault", "stuck:0010", "read-bin", fresh})).code, 1);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_FALSE(std::filesystem::exists(fresh + ".partial"));

  // A folder that cannot take the file stops the job before a line moves.
  const CliRun nowhere = Cli(Sim({"read-hex", "/nonexistent-folder/x.hex"}));
  EXPECT_EQ(nowhere.code, 1);
  EXPECT_TRUE(Has(nowhere.err, "drelvan-cli: cannot write /nonexistent-folder/x.hex: ")) << nowhere.err;
  EXPECT_TRUE(Has(nowhere.err, "sim: 0 bytes written, 0 timing violations")) << nowhere.err;
  // So does one that cannot take the simulated chip's images: nothing is listed, nothing written.
  const std::string hex = WriteTempFile("images.hex", Lines({DataRecord(0x0000, {0x01, 0x02}), EndRecord}));
  for (const std::string option : {"--image-out", "--eeprom-out"}) {
    const CliRun lost = Cli(Sim({option, "/nonexistent-folder/x.img", "flash-hex", hex}));
    EXPECT_EQ(lost.code, 1) << option;
    EXPECT_TRUE(Has(lost.err, "drelvan-cli: cannot write /nonexistent-folder/x.img: ")) << lost.err;
    EXPECT_EQ(lost.out, "") << option;
  }

  // Stopped by SIGTERM on the real clock (8192 bytes take six seconds): no file either. The
  // temporary file beside the target is made right before the job, once Ctrl-C and SIGTERM end
  // a job: the signal comes when it is there, and a read that has not yet begun stops too.
  const std::string stopped = TempFolder() + "/stopped.hex";
  const std::string err = TempFolder() + "/stopped.err";
  std::string partial;
  const auto partialMade = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("stopped.hex.") && name.ends_with(".partial")) partial = entry.path().string();
    }
    return !partial.empty();
  };
  ChildProcess child({DRELVAN_CLI, "--port", "sim", "--miso", "cts", "read-hex", stopped}, "/dev/null", err);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitUntil(TempFolder(), partialMade)) << ReadAll(err);
  child.Signal(SIGTERM);
  const std::optional<int> ended = child.WaitForEnd();
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE(WIFEXITED(*ended)) << "ended by signal " << (WIFSIGNALED(*ended) ? WTERMSIG(*ended) : 0);
  EXPECT_EQ(WEXITSTATUS(*ended), 143) << ReadAll(err);
  EXPECT_TRUE(Has(ReadAll(err), "drelvan-cli: interrupted after reading ")) << ReadAll(err);
  EXPECT_FALSE(std::filesystem::exists(stopped));
  EXPECT_FALSE(std::filesystem::exists(partial)) << partial;
}

TEST(CliMiso, OneValueEverywhereWarnsOnAReadAndFailsAVerify) {
  const std::string blank = TempFolder() + "/blank.bin";
  const CliRun read = Cli(Sim({"read-bin", blank}));
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_TRUE(Has(read.err, "drelvan-cli: warning: all 8192 bytes read back as FF: a blank chip reads so, and so do "
                            "MISO not wired to CTS")) << read.err;
}

// A verify on a blank chip: the report always lists what differs, and adds the one-value hint
// only when many bytes differ while the chip answered one value everywhere.
TEST(CliMiso, AVerifyReportListsTheMismatchesAndHintsAtTheWiringOnlyWhenManyDiffer) {
  const auto blankBut = [](std::size_t size, std::size_t differing) {
    std::string bytes(size, '\xFF');
    for (std::size_t i = 0; i < differing; ++i) bytes[i * 3] = '\x00';
    return bytes;
  };
  struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> says, saysNot;
  };
  const std::string hint = "the chip read back FF at all ";
  const Case cases[] = {
      {"one byte", "\x12", {"drelvan-cli: 1 of 1 bytes differ from the file", "\n  0000: FF, 12"}, {hint, "more"}},
      {"all FF but one 00", blankBut(8192, 1), {"1 of 8192 bytes differ", "\n  0000: FF, 00"}, {hint, "more"}},
      {"ten", blankBut(100, 10), {"10 of 100 bytes differ", "\n  001B: FF, 00\n" + hint + "100 addresses"}, {"more"}},
      {"eleven", blankBut(100, 11), {"11 of 100 bytes differ", "\n  001B: FF, 00\n  and 1 more\n" + hint}, {"001E"}},
      {"a thousand", std::string(1000, '\x12'),
       {"1000 of 1000 bytes differ", "\n  and 990 more\n" + hint + "1000 addresses: likely MISO not wired"},
       {}},
  };
  for (const Case& c : cases) {
    const CliRun verify = Cli(Sim({"verify-bin", WriteTempFile("prog.bin", c.file)}));
    EXPECT_EQ(verify.code, 1) << c.name;
    for (const std::string& part : c.says) EXPECT_TRUE(Has(verify.err, part)) << c.name << "\n" << verify.err;
    for (const std::string& part : c.saysNot) EXPECT_FALSE(Has(verify.err, part)) << c.name << "\n" << verify.err;
  }
}

TEST(CliMiso, TheEepromTakesFilesOfTwoKilobytesAndReadsThemBack) {
  std::vector<std::string> records;
  for (int i = 0; i < 8; ++i) records.push_back(DataRecord(static_cast<std::uint16_t>(0x0700 + i * 16), Counting(16, i)));
  records.push_back(EndRecord);
  const std::string hex = WriteTempFile("data.ihx", Lines(records));
  const std::string out = WriteTempFile("eeprom.img", "");
  const CliRun write = Cli(Sim({"--poll", "--verify", "--eeprom-out", out, "eeprom-write", hex}));
  ASSERT_EQ(write.code, 0) << write.err;
  EXPECT_EQ(write.out.substr(0, 53), Entries("0700 ", Counting(16)));
  EXPECT_TRUE(Has(write.err, "verified 128 bytes")) << write.err;
  EXPECT_TRUE(Has(write.err, "sim: 128 EEPROM bytes written, ")) << write.err;
  EXPECT_TRUE(Has(write.err, "EEPROM holds the file's bytes")) << write.err;
  const std::string eeprom = ReadAll(out);
  ASSERT_EQ(eeprom.size(), 2048u);
  EXPECT_EQ(eeprom.substr(0x700, 3), std::string("\x00\x01\x02", 3));

  const std::string back = TempFolder() + "/back.hex";
  const CliRun read = Cli(Sim({"--eeprom-in", out, "eeprom-read", back}));
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_TRUE(Has(read.err, "read 2048 bytes into " + back)) << read.err;
  EXPECT_EQ(Cli(Sim({"--eeprom-in", out, "eeprom-verify", back})).code, 0);
  EXPECT_EQ(Cli(Sim({"--eeprom-in", out, "eeprom-verify", hex})).code, 0);
  const CliRun other = Cli(Sim({"eeprom-verify", hex}));  // a blank EEPROM
  EXPECT_EQ(other.code, 1);

  // Too long: refused before the port is even set up, so no trace is made.
  const std::string vcd = WriteTempFile("long.vcd", "");
  const CliRun tooLong = Cli(Sim({"--trace", vcd, "eeprom-write", WriteTempFile("long.bin", std::string(2049, 'x'))}));
  EXPECT_EQ(tooLong.code, 1);
  EXPECT_TRUE(Has(tooLong.err, "drelvan-cli: long.bin is 2049 bytes; the EEPROM holds 2048")) << tooLong.err;
  EXPECT_EQ(ReadAll(vcd), "");
  const CliRun beyond = Cli(Sim({"eeprom-write", WriteTempFile("beyond.hex", Lines({DataRecord(0x07FF, {1, 2}), EndRecord}))}));
  EXPECT_EQ(beyond.code, 1);
  EXPECT_TRUE(Has(beyond.err, "beyond.hex, line 1: the record's bytes 07FF-0800 reach beyond the chip's 2 KB EEPROM"))
      << beyond.err;
}

TEST(CliMiso, AWriteCycleLongerThanTheFixedWaitsIsCaught) {
  const std::string hex = WriteTempFile("slow.hex", Lines({DataRecord(0x0000, {0x12, 0x34}), EndRecord}));
  const CliRun fixed = Cli({"--port", "sim", "--fast", "--sim-write-ms", "6", "flash-hex", hex});
  EXPECT_EQ(fixed.code, 1);
  EXPECT_TRUE(Has(fixed.err, "before the last write cycle ended")) << fixed.err;
  const CliRun polled = Cli(Sim({"--sim-write-ms", "6", "--poll", "flash-hex", hex}));
  EXPECT_EQ(polled.code, 1);
  EXPECT_TRUE(Has(polled.err, "drelvan-cli: DATA polling: the write of 12 to 0000 had not ended after 5 ms")) << polled.err;
  const CliRun quick = Cli(Sim({"--sim-write-ms", "1", "--poll", "flash-hex", hex}));
  EXPECT_EQ(quick.code, 0) << quick.err;
}

TEST(CliMiso, LockWantsYesAndAMode) {
  const CliRun locked = Cli({"--port", "sim", "--fast", "lock", "3", "--yes"});
  EXPECT_EQ(locked.code, 0) << locked.err;
  EXPECT_TRUE(Has(locked.err, "lock mode 3 written; only a chip erase clears it")) << locked.err;
  EXPECT_TRUE(Has(locked.err, "sim: 0 bytes written, 0 timing violations, lock mode 3")) << locked.err;
}

// What sigrok-cli's SPI decoder reads off a trace, on MOSI or on MISO.
std::vector<std::string> DecodeTrace(const std::string& vcd, const std::string& line) {
  const CliRun run = RunCommand("sigrok-cli -i " + Quote(vcd) +
                                " -I vcd:downsample=1000 -P spi:clk=SCK:mosi=MOSI:miso=MISO:cs=RST:"
                                "cs_polarity=active-high:cpol=1:cpha=1 -A spi=" + line + "-data");
  std::vector<std::string> bytes;
  std::istringstream out(run.out);
  for (std::string text; std::getline(out, text);) {
    const auto colon = text.rfind(": ");
    if (colon != std::string::npos) bytes.push_back(text.substr(colon + 2));
  }
  return bytes;
}

TEST(CliMiso, TracesDecodeWithSigrokAsTheInstructionsSentAndTheAnswersRead) {
  if (!HaveCommand("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed (Debian package sigrok-cli)";
  using Bytes = std::vector<std::string>;
  std::string image(8192, '\xFF');
  image.replace(0x10, 3, std::string("\x02\x00\x30", 3));
  const std::string chip = WriteTempFile("chip.img", image);
  const std::string three = WriteTempFile("three.hex", Lines({DataRecord(0x0010, {0x02, 0x00, 0x30}), EndRecord}));

  // The serial path reads each bit as it comes; the FT232R's stream brings its reads back in a
  // batch, later than they were made. Both traces show every answer at its own clock edges.
  for (const std::string port : {"sim", "ftdi-sim"}) {
    SCOPED_TRACE(port);
    const std::string verifyVcd = WriteTempFile("verify.vcd", "");
    std::vector<std::string> args{"--port", port, "--miso", "cts", "--trace", verifyVcd, "--image-in", chip, "verify-hex", three};
    if (port == "sim") args.insert(args.begin() + 2, "--fast");  // ftdi-sim's time is its samples anyway
    ASSERT_EQ(Cli(args).code, 0);
    EXPECT_EQ(DecodeTrace(verifyVcd, "mosi"), (Bytes{"AC", "53", "00", "01", "10", "00", "01", "11", "00", "01", "12", "00"}));
    const Bytes answers = DecodeTrace(verifyVcd, "miso");
    ASSERT_EQ(answers.size(), 12u);
    EXPECT_EQ((Bytes{answers[5], answers[8], answers[11]}), (Bytes{"02", "00", "30"}));
  }

  const std::string eepromVcd = WriteTempFile("eeprom.vcd", "");
  const std::string one = WriteTempFile("one.hex", Lines({DataRecord(0x0123, {0x5A}), EndRecord}));
  ASSERT_EQ(Cli(Sim({"--trace", eepromVcd, "eeprom-write", one})).code, 0);
  EXPECT_EQ(DecodeTrace(eepromVcd, "mosi"), (Bytes{"AC", "53", "00", "0E", "23", "5A"}));

  const std::string lockVcd = WriteTempFile("lock.vcd", "");
  ASSERT_EQ(Cli(Sim({"--trace", lockVcd, "lock", "4", "--yes"})).code, 0);
  EXPECT_EQ(DecodeTrace(lockVcd, "mosi"), (Bytes{"AC", "53", "00", "AC", "1F", "00"}));
  EXPECT_EQ(ReadAll(lockVcd).find("MISO"), std::string::npos);  // nothing was read
}

TEST(CliMiso, RefusesCommandLinesThatMakeNoSense) {
  const std::string file = WriteTempFile("any.hex", Lines({EndRecord}));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> threeWire{"--port", "sim", "--fast"};
  const auto without = [&](std::vector<std::string> more) {
    std::vector<std::string> args = threeWire;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {without({"verify-hex", file}), "verify-hex reads the chip back: it needs the chip's MISO wired to CTS (--miso cts)"},
      {without({"verify-bin", file}), "verify-bin reads the chip back"},
      {without({"read-hex", file}), "read-hex reads the chip back"},
      {without({"read-bin", file}), "read-bin reads the chip back"},
      {without({"eeprom-read", file}), "eeprom-read reads the chip back"},
      {without({"eeprom-verify", file}), "eeprom-verify reads the chip back"},
      {without({"--verify", "flash-hex", file}), "--verify reads the chip back"},
      {without({"--poll", "flash-bin", file}), "--poll reads the chip back"},
      {{"--port", "COM1", "--poll", "flash-hex", file}, "--poll reads the chip back"},
      {without({"lock", "2"}), "lock 2 cannot be undone but by a chip erase, which clears the whole chip; give --yes"},
      {without({"lock", "1", "--yes"}), "lock takes a MODE: 2, 3 or 4"},
      {without({"lock", "--yes"}), "lock takes a MODE: 2, 3 or 4"},
      {Sim({"--erase", "read-hex", file}), "--erase goes with flash-hex or flash-bin, not read-hex"},
      {Sim({"--verify", "erase"}), "--verify goes with flash-hex, flash-bin or eeprom-write, not erase"},
      {Sim({"--poll", "verify-hex", file}), "--poll goes with flash-hex, flash-bin or eeprom-write, not verify-hex"},
      {without({"--miso", "dsr", "read-hex", file}), "--miso takes cts"},
      {Sim({"--sim-write-ms", "0", "read-hex", file}), "--sim-write-ms takes a write cycle in milliseconds, above 0 and at most 1000, not '0'"},
      {Sim({"--sim-fault", "stuck:2000", "erase"}), "stuck:ADDR takes a code address in hex (0000-1FFF), not '2000'"},
      {Sim({"--sim-fault", "stuck:", "erase"}), "stuck:ADDR takes a code address in hex"},
      {{"--port", "COM1", "--eeprom-in", file, "erase"}, "--eeprom-in and --eeprom-out need --port sim"},
      {{"--port", "COM1", "--sim-write-ms", "2", "erase"}, "--sim-write-ms needs --port sim"},
      {{"--port", "COM1", "--sim-fault", "stuck:0010", "erase"}, "--sim-fault stuck:ADDR needs --port sim or ftdi-sim"},
      {Sim({"eeprom-write"}), "eeprom-write takes one FILE"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.code, 2) << c.message << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
  }
  const CliRun help = Cli({"--help"});
  for (const char* part : {"--miso cts", "verify-hex FILE", "read-bin FILE", "eeprom-write FILE", "lock 2|3|4 --yes",
                           "--poll", "--erase", "--verify", "--sim-write-ms", "stuck:ADDR"}) {
    EXPECT_TRUE(Has(help.out, part)) << part;
  }
}

// --sim-write-ms-range: each write's cycle drawn between MIN and MAX, the same for the same seed.
TEST(CliMiso, AWriteCycleSpreadIsDrawnFromItsSeedAndRefusedWhereItMakesNoSense) {
  const std::string hex = WriteTempFile("spread.hex", HexFileOf(SpreadBytes(64)));
  // Polled, every write waited out whatever its cycle; each run of a seed the same.
  const CliRun polled = Cli(Sim({"--poll", "--sim-write-ms-range", "0.5,4.9,3", "flash-hex", hex}));
  EXPECT_EQ(polled.code, 0) << polled.err;
  EXPECT_TRUE(Has(polled.err, " 0 timing violations")) << polled.err;
  for (const char* seed : {"3", "4"}) {
    const std::vector<std::string> fixed{"--port", "sim", "--fast", "--sim-write-ms-range", std::string("4,6,") + seed,
                                         "flash-hex", hex};
    // With the fixed waits, the writes that drew more than 5 ms are seen cut short, some of 64.
    const CliRun first = Cli(fixed);
    const CliRun again = Cli(fixed);
    EXPECT_EQ(first.err, again.err);
    const std::size_t at = first.err.find(" timing violations");
    ASSERT_NE(at, std::string::npos) << first.err;
    const long violations = std::stol(first.err.substr(first.err.rfind(' ', at - 1) + 1));
    EXPECT_GT(violations, 10) << first.err;
    EXPECT_LT(violations, 54) << first.err;
  }
  EXPECT_NE(Cli({"--port", "sim", "--fast", "--sim-write-ms-range", "4,6,3", "flash-hex", hex}).err,
            Cli({"--port", "sim", "--fast", "--sim-write-ms-range", "4,6,4", "flash-hex", hex}).err);
  const std::string refused = "--sim-write-ms-range takes MIN,MAX[,SEED]: write cycles in milliseconds above 0 and at most 1000";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {Sim({"--sim-write-ms-range", "2,1", "erase"}), refused + ", MIN not above MAX"},
      {Sim({"--sim-write-ms-range", "0,1", "erase"}), refused},
      {Sim({"--sim-write-ms-range", "1", "erase"}), refused},
      {Sim({"--sim-write-ms-range", "1,1001", "erase"}), refused},
      {Sim({"--sim-write-ms-range", "1,2,-3", "erase"}), refused},
      {Sim({"--sim-write-ms-range", "1,2,0x3", "erase"}), refused},
      {Sim({"--sim-write-ms-range", "1,2,3,4", "erase"}), refused},
      {Sim({"--sim-write-ms-range", " 1,2", "erase"}), refused},
      {Sim({"--sim-write-ms-range", "1,2", "--sim-write-ms-range", "1,3", "erase"}), "--sim-write-ms-range is given twice"},
      {Sim({"--sim-write-ms", "2", "--sim-write-ms-range", "1,3", "erase"}),
       "--sim-write-ms and --sim-write-ms-range both give the chip's write cycle: give one"},
      {{"--port", "COM1", "--sim-write-ms-range", "1,2", "erase"}, "--sim-write-ms-range needs --port sim or ftdi-sim"},
  };
  for (const auto& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.code, 2) << c.message << "\n" << run.err;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
  }
  EXPECT_TRUE(Has(Cli({"--help"}).out, "--sim-write-ms-range MIN,MAX[,SEED]"));
}

}  // namespace
}  // namespace drelvan::test
