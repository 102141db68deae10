// drelvan-cli as a user runs it: listing, summary, exit codes, images and traces.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/Command.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

using CliRun = CommandRun;

CliRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

std::vector<std::string> Sim(std::vector<std::string> more) {
  std::vector<std::string> args{"--port", "sim", "--fast"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::string ThreeRecords =
    Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}), DataRecord(0x0003, {0x12, 0x34}), EndRecord});

TEST(Cli, EraseLeavesTheChipBlank) {
  const std::string in = WriteTempFile("zeros.img", std::string(8192, '\0'));
  const std::string out = WriteTempFile("erased.img", "");
  const CliRun run = Cli(Sim({"--image-in", in, "--image-out", out, "erase"}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("0 timing violations, chip erased (all FF)"), std::string::npos) << run.err;
  EXPECT_EQ(ReadAll(out), std::string(8192, '\xFF'));
}

TEST(Cli, FlashHexPrintsTheListingWithoutEmptyLines) {
  const std::string out = WriteTempFile("hex.img", "");
  const CliRun run = Cli(Sim({"--image-out", out, "flash-hex", WriteTempFile("three.hex", ThreeRecords)}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "0000  02 00 30\n0003  12 34\n0000 \n");
  EXPECT_NE(run.err.find("sim: 5 bytes written, 0 timing violations, chip holds the file's bytes"), std::string::npos)
      << run.err;
  std::string expected(8192, '\xFF');
  expected.replace(0, 5, std::string("\x02\x00\x30\x12\x34", 5));
  EXPECT_EQ(ReadAll(out), expected);
}

TEST(Cli, FlashBinPrintsSixteenBytesToALineOverAPresetImage) {
  const std::string in = WriteTempFile("preset.img", std::string(8192, '\x77'));
  const std::string out = WriteTempFile("bin.img", "");
  const CliRun run = Cli(Sim({"--image-in", in, "--image-out", out, "flash-bin", WriteTempFile("forty.bin", std::string(40, '\x01'))}));
  EXPECT_EQ(run.code, 0) << run.err;
  const std::vector<std::uint8_t> ones(16, 0x01);
  EXPECT_EQ(run.out, Entries("0000 ", ones) + "\n" + Entries("0010 ", ones) + "\n" +
                         Entries("0020 ", std::vector<std::uint8_t>(8, 0x01)) + "\n");
  std::string expected(8192, '\x77');
  expected.replace(0, 40, std::string(40, '\x01'));
  EXPECT_EQ(ReadAll(out), expected);
  EXPECT_EQ(Cli(Sim({"--quiet", "flash-bin", WriteTempFile("q.bin", "abc")})).out, "");
}

TEST(Cli, TheListingIsNeverClearedOnTheTerminal) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back(DataRecord(static_cast<std::uint16_t>(i * 16), Counting(16)));
  lines.push_back(EndRecord);
  const CliRun run = Cli(Sim({"flash-hex", WriteTempFile("long.hex", Lines(lines, "\n"))}));
  EXPECT_EQ(run.code, 0) << run.err;
  std::istringstream out(run.out);
  std::vector<std::string> printed;
  for (std::string line; std::getline(out, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), 301u);
  EXPECT_EQ(printed[299], Entries("12B0 ", Counting(16)));

  const CliRun bin = Cli(Sim({"flash-bin", WriteTempFile("full.bin", std::string(8192, '\x42'))}));
  EXPECT_EQ(bin.code, 0) << bin.err;
  std::istringstream binOut(bin.out);
  printed.clear();
  for (std::string line; std::getline(binOut, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), 513u);  // 0000 to 1FF0, and the empty 2000
  EXPECT_EQ(printed[0x105], Entries("1050 ", std::vector<std::uint8_t>(16, 0x42)));
  EXPECT_EQ(printed.back(), "2000 ");
}

TEST(Cli, ReportsFailuresWithMessagesAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // expected within stderr
  };
  const std::string good = WriteTempFile("good.hex", ThreeRecords);
  const Case cases[] = {
      {Sim({"flash-hex", WriteTempFile("bad.hex", ":00000001FE\r\n")}), 1,
       "drelvan-cli: bad.hex, line 1: the checksum is FE; the record's bytes need FF"},
      {Sim({"flash-hex", "/nonexistent/x.hex"}), 1, "drelvan-cli: cannot open /nonexistent/x.hex: No such file"},
      {Sim({"flash-bin", WriteTempFile("big.bin", std::string(9000, 'x'))}), 1,
       "drelvan-cli: big.bin is 9000 bytes; the chip holds 8192"},
      {Sim({"--sim-fault", "absent", "erase"}), 1, "drelvan-cli: sim not ready"},
      {Sim({"--sim-fault", "busy", "flash-hex", good}), 1, "drelvan-cli: sim not ready"},
      {Sim({"--sim-fault", "refuse", "erase"}), 1, "drelvan-cli: sim not ready"},
      {Sim({"--sim-fault", "unplug:100", "flash-hex", good}), 1, "drelvan-cli: sim: connection lost (the simulated adapter was unplugged)"},
      {Sim({"--sim-fault", "no-break", "flash-bin", good}), 1,
       "drelvan-cli: sim: the adapter refused to start a break, so it cannot drive the chip's data line "
       "(the simulated adapter has no break)"},
      {Sim({"--sim-fault", "fake-break", "erase"}), 1, "drelvan-cli: sim: the adapter took 196 ms to end a break"},
      {Sim({"--image-in", WriteTempFile("short.img", "abc"), "erase"}), 1, "short.img is 3 bytes"},
      {Sim({"--sim-fault", "unplug:x", "erase"}), 2, "unplug:N needs a number"},
      {Sim({"--bogus", "erase"}), 2, "drelvan-cli: unknown option --bogus"},
      {Sim({"flash-hex"}), 2, "flash-hex takes one FILE"},
      {Sim({"format"}), 2, "unknown job 'format'"},
      {{"erase"}, 2, "--port is required"},
      {{"--port", "COM1", "--fast", "erase"}, 2, "--fast needs --port sim"},
      {{"--port", "LPT1", "erase"}, 2, "--port takes COM1..COM9"},
      {{"ports", "all"}, 2, "ports takes nothing more"},
      {Sim({"--sim-line-us", "fast", "erase"}), 2, "--sim-line-us needs a number, not 'fast'"},
      {{"--port", "COM1", "--sim-line-us", "125", "erase"}, 2, "--sim-line-us needs --port sim"},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    EXPECT_EQ(run.code, c.code) << c.message << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const CliRun help = Cli({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("drelvan-cli [options] flash-hex FILE"), std::string::npos);
  EXPECT_NE(help.out.find("130 after Ctrl-C"), std::string::npos);
  EXPECT_EQ(Cli({"--version"}).out.rfind("drelvan-cli ", 0), 0u);
}

// An option that would do nothing, or whose second value would silently win, is a usage error
// that names it; so is a job that is not there.
TEST(Cli, RefusesOptionsThatWouldDoNothingOrAreGivenTwice) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // empty: accepted
  };
  const std::string good = WriteTempFile("good.hex", ThreeRecords);
  const Case cases[] = {
      {Sim({"--yes", "erase"}), "--yes goes with lock or check, not erase"},
      {Sim({"--trace", "a.vcd", "--trace", "b.vcd", "erase"}), "--trace is given twice"},
      {{"--port", "sim", "--port", "COM1", "--fast", "erase"}, "--port is given twice"},
      {Sim({"--sim-write-ms", "3", "--sim-write-ms", "4", "erase"}), "--sim-write-ms is given twice"},
      {Sim({"--sim-fault", "unplug:500", "--sim-fault", "busy", "erase"}), "--sim-fault is given twice"},
      {Sim({"--quiet", "--quiet", "erase"}), "--quiet is given twice"},
      {Sim({"--sim-fault", "bogus", "erase"}),
       "unknown --sim-fault 'bogus' (absent, busy, refuse, unplug:N, no-break, fake-break, stuck:ADDR, or a wiring fault: "
       "no-supply, no-crystal, open:RST, open:SCK, open:MOSI, open:MISO, swapped, inverted-miso, running)"},
      {{"--port", "ftdi-sim", "--fast", "erase"}, "--fast needs --port sim: the time of ftdi-sim is its samples, never the wall clock"},
      {{"--port", "sim", "ports"}, "ports takes no options: it opens no port"},
      {{"--sim-fault", "stuck:10", "ports"}, "ports takes no options: it opens no port"},
      {{"--port", "", "erase"}, "--port takes COM1..COM9, a device path, sim, ftdi, ftdi:SERIAL, ftdi-sim or bridge:PORT, not ''"},
      {{"--port", "ftdi-sim", "--invert", "DTR,DTR", "erase"}, "--invert names DTR twice"},
      {{"--port", "sim", "bridge-install"}, "bridge-install takes a serial port (bridge:PORT, COMn or a device path), not 'sim'"},
      {{"--port", "COM0", "bridge-install"}, "bridge-install takes a serial port (bridge:PORT, COMn or a device path), not 'COM0'"},
      {{"--port", "ftdi-sim", "bridge-install"}, "bridge-install takes a serial port (bridge:PORT, COMn or a device path), not 'ftdi-sim'"},
      {Sim({"--firmware", "x.hex", "erase"}), "--firmware goes with bridge-install"},
      {{"--port", "bridge:COM5", "--trace", "a.vcd", "erase"},
       "--trace needs a port whose lines this program drives: a bridge board drives the chip itself"},
      {Sim({"--baud", "9600", "erase"}), "--baud needs a bridge port (bridge:PORT): the other ports move lines, not bytes"},
      {{"--port", "bridge:COM5", "--baud", "fast", "erase"}, "--baud needs a number, not 'fast'"},
      {{"--port", "bridge:COM5", "--baud", "300", "erase"}, "--baud takes a rate from 1200 to 2000000, not '300'"},
      {Sim({"-x.hex"}), "unknown option -x.hex (a file whose name begins with - goes after --, or as ./-x.hex)"},
      // An empty name would be found out at its open: for an output, after the whole job. (The
      // one line on stderr shows that nothing ran: no summary.)
      {Sim({"--miso", "cts", "read-hex", ""}), "read-hex takes one FILE, not an empty name"},
      {Sim({"--miso", "cts", "eeprom-read", ""}), "eeprom-read takes one FILE, not an empty name"},
      {Sim({"flash-bin", ""}), "flash-bin takes one FILE, not an empty name"},
      {Sim({"--eeprom-out", "", "erase"}), "--eeprom-out needs a FILE, not an empty name"},
      {Sim({"--trace", "", "erase"}), "--trace needs a FILE, not an empty name"},
      {Sim({"--image-out", "", "erase"}), "--image-out needs a FILE, not an empty name"},
      {Sim({"--image-in", "", "erase"}), "--image-in needs a FILE, not an empty name"},
      {{"--port", "bridge:COM5", "--firmware", "", "bridge-install"}, "--firmware needs a FILE, not an empty name"},
      // A forgotten value: the next option is not taken for it.
      {Sim({"--trace", "--quiet", "erase"}), "--trace needs a FILE, not the option --quiet (a file of that name goes as ./--quiet)"},
      // Only a FILE can be named like an option; any other value is just missing.
      {Sim({"--image-out", "--fast", "erase"}), "--image-out needs a FILE, not the option --fast (a file of that name goes as ./--fast)"},
      {{"--baud", "--fast", "erase"}, "--baud needs a value (N), not the option --fast"},
      {Sim({"--crystal", "--poll", "erase"}), "--crystal needs a value (MHZ), not the option --poll"},
      {{"--port", "--fast", "erase"}, "--port needs a value (PORT), not the option --fast"},
      {Sim({"--sim-fault", "--quiet", "erase"}), "--sim-fault needs a value (KIND), not the option --quiet"},
      {Sim({"--sim-write-ms-range", "--fast", "erase"}), "--sim-write-ms-range needs a value (MIN,MAX[,SEED]), not the option --fast"},
      // bridge-install uses its port, its firmware and --quiet; every other option would do nothing.
      {{"--port", "bridge:COM5", "--trace", "a.vcd", "bridge-install"}, "bridge-install takes only --port, --firmware, --baud and --quiet, not --trace"},
      {{"--port", "COM5", "--miso", "cts", "bridge-install"}, "bridge-install takes only --port, --firmware, --baud and --quiet, not --miso"},
      {{"--port", "bridge:COM5", "--verify", "bridge-install"}, "bridge-install takes only --port, --firmware, --baud and --quiet, not --verify"},
      {{"--port", "bridge:COM5", "--sim-fault", "stuck:10", "bridge-install"}, "bridge-install takes only --port, --firmware, --baud and --quiet, not --sim-fault"},
      // An address as the listing writes it, and nothing else strtoul would take.
      {Sim({"--sim-fault", "stuck:0x13", "erase"}), "--sim-fault stuck:ADDR takes a code address in hex (0000-1FFF), not '0x13'"},
      {Sim({"--sim-fault", "stuck: 13", "erase"}), "--sim-fault stuck:ADDR takes a code address in hex (0000-1FFF), not ' 13'"},
      {Sim({"--sim-fault", "stuck:+13", "erase"}), "--sim-fault stuck:ADDR takes a code address in hex (0000-1FFF), not '+13'"},
      {Sim({"--sim-fault", "stuck:13", "--sim-fault", "stuck:0013", "erase"}), "--sim-fault stuck:0013 is given twice"},
      {Sim({"--sim-write-ms", "1000.5", "erase"}), "--sim-write-ms takes a write cycle in milliseconds, above 0 and at most 1000, not '1000.5'"},
      {Sim({"--sim-line-us", "-0", "erase"}), "--sim-line-us needs a number, not '-0'"},
      {Sim({"--sim-line-us", "9223372036854775", "erase"}), "--sim-line-us takes 0 to 1000000 us, not '9223372036854775'"},
      // Given is given, 0 or not.
      {{"--port", "ftdi-sim", "--sim-line-us", "0", "erase"}, "--sim-line-us needs --port sim: the FT232R's lines cost no request each"},
      {{"--port", "COM1", "--sim-line-us", "0", "erase"}, "--sim-line-us needs --port sim"},
      {Sim({}), "no job given: erase, flash-hex FILE, flash-bin FILE, verify-hex FILE, verify-bin FILE, read-hex FILE, "
                "read-bin FILE, eeprom-read FILE, eeprom-verify FILE, identify (these seven with --miso cts), "
                "eeprom-write FILE, lock MODE, check, ports or bridge-install"},
      // What may be given with every job, and the one option that adds up.
      {Sim({"--miso", "cts", "erase"}), ""},
      {Sim({"--sim-line-us", "0", "--sim-write-ms", "1000", "erase"}), ""},
      {Sim({"--sim-fault", "stuck:10", "--sim-fault", "stuck:20", "--sim-fault", "unplug:100000", "flash-hex", good}), ""},
  };
  for (const Case& c : cases) {
    const CliRun run = Cli(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(run.code, 0) << run.err;
    } else {
      // One line and where to look, not the whole usage.
      EXPECT_EQ(run.code, 2) << c.message << "\n" << run.err;
      EXPECT_EQ(run.err, "drelvan-cli: " + c.message + "\nrun 'drelvan-cli --help' for the options\n");
    }
  }
}

TEST(Cli, HelpListsTheJobsInTheReadmesOrderAndEachOptionOnce) {
  const std::string help = Cli({"--help"}).out;
  std::size_t at = 0;
  for (const std::string job : {"] erase", "] flash-hex", "] flash-bin", "] verify-hex", "] read-hex", "] eeprom-read",
                                "] eeprom-write", "] lock", "cli ports"}) {
    const std::size_t found = help.find(job, at);
    ASSERT_NE(found, std::string::npos) << job << "\n" << help;
    at = found;
  }
  for (const std::string option : {"--sim-fault", "--port", "--miso", "--trace", "--verify"}) {
    EXPECT_EQ(help.find("  " + option + " "), help.rfind("  " + option + " ")) << option;
  }
}

// The seconds of "the job took 0.69 s" in the simulator's summary; -1 when it says no such thing.
double JobSeconds(const std::string& summary) {
  const auto at = summary.find("the job took ");
  return at == std::string::npos ? -1 : std::stod(summary.substr(at + 13));
}

TEST(Cli, EachLineChangeOfASimulatedUsbAdapterCostsItsTime) {
  const std::string hex = WriteTempFile("usb.hex", ThreeRecords);
  const CliRun plain = Cli(Sim({"flash-hex", hex}));
  const CliRun usb = Cli(Sim({"--sim-line-us", "1000", "flash-hex", hex}));
  ASSERT_EQ(usb.code, 0) << usb.err;
  EXPECT_NE(usb.err.find("5 bytes written, 0 timing violations, chip holds the file's bytes"), std::string::npos);
  // The job's waits, and 1 ms for each of its changes: entry, Programming Enable, five bytes,
  // the release.
  constexpr double waits = 0.2 + 0.00075 + 5 * 0.00575;
  constexpr double changes = 2 + 75 + 5 * 75 + 3;
  EXPECT_GE(JobSeconds(plain.err), waits) << plain.err;
  EXPECT_GE(JobSeconds(usb.err), waits + changes * 0.001) << usb.err;
}

TEST(Cli, PortsListsThisSystemsPortsEachWithItsPortName) {
  const CliRun run = Cli({"ports"});
  EXPECT_EQ(run.code, 0) << run.err;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    EXPECT_TRUE(line.rfind("--port /dev/", 0) == 0 || line == "no serial ports found") << line;
  }
  EXPECT_NE(Cli({"--help"}).out.find("drelvan-cli ports"), std::string::npos);
}

TEST(Cli, DrawsAProgressBarOnlyWhenStderrIsATerminal) {
  if (!HaveCommand("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  const std::string hex = WriteTempFile("bar.hex", ThreeRecords);
  // script gives the program a terminal for stdout and stderr alike.
  const CliRun onTerminal = RunCommand("script -qec " + Quote(Quote(DRELVAN_CLI) + " --port sim --fast flash-hex " + Quote(hex)) + " /dev/null");
  EXPECT_EQ(onTerminal.code, 0) << onTerminal.err;
  EXPECT_NE(onTerminal.out.find("] 5/5 bytes"), std::string::npos) << onTerminal.out;
  const CliRun onFile = Cli(Sim({"flash-hex", hex}));
  EXPECT_EQ(onFile.err.find("bytes  "), std::string::npos) << onFile.err;
}

// What sigrok-cli's SPI decoder reads off a trace (empty when sigrok-cli is missing).
std::vector<std::string> DecodeTrace(const std::string& vcd) {
  const CliRun run = RunCommand("sigrok-cli -i " + Quote(vcd) +
                                " -I vcd:downsample=1000 -P spi:clk=SCK:mosi=MOSI:cs=RST:cs_polarity=active-high:cpol=1:cpha=1"
                                " -A spi=mosi-data");
  std::vector<std::string> bytes;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    const auto colon = line.rfind(": ");
    if (colon != std::string::npos) bytes.push_back(line.substr(colon + 2));
  }
  return bytes;
}

TEST(Cli, TracesDecodeWithSigrokAsTheInstructionsSent) {
  if (!HaveCommand("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed (Debian package sigrok-cli)";
  const std::string eraseVcd = WriteTempFile("erase.vcd", "");
  ASSERT_EQ(Cli(Sim({"--trace", eraseVcd, "erase"})).code, 0);
  EXPECT_EQ(DecodeTrace(eraseVcd), (std::vector<std::string>{"AC", "53", "00", "AC", "04", "00"}));

  const std::string flashVcd = WriteTempFile("flash.vcd", "");
  ASSERT_EQ(Cli(Sim({"--trace", flashVcd, "flash-hex", WriteTempFile("t.hex", ThreeRecords)})).code, 0);
  EXPECT_EQ(DecodeTrace(flashVcd), (std::vector<std::string>{"AC", "53", "00", "02", "00", "02", "02", "01", "00",
                                                             "02", "02", "30", "02", "03", "12", "02", "04", "34"}));
}

// The CLI as a child process of its own, its stdout and stderr in files (stdout on outFd when one
// is given).
ChildProcess Spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                   int outFd = -1) {
  std::vector<std::string> command{DRELVAN_CLI};
  command.insert(command.end(), args.begin(), args.end());
  return ChildProcess(command, outPath, errPath, outFd);
}

// A signal's level changes in a VCD file, in order: (time, signal letter, level).
struct VcdChange {
  long long ns;
  char signal;
  char level;
};

std::vector<VcdChange> VcdChanges(const std::string& vcd) {
  std::vector<VcdChange> changes;
  std::istringstream in(vcd.substr(vcd.find("$enddefinitions")));
  long long now = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 1 && line[0] == '#') now = std::stoll(line.substr(1));
    if (line.size() == 2 && (line[0] == '0' || line[0] == '1')) changes.push_back({now, line[1], line[0]});
  }
  return changes;
}

// What the bin job lists for the first n bytes of an image.
std::string BinListing(const std::vector<std::uint8_t>& image, std::size_t n) {
  std::string text;
  for (std::size_t at = 0; at < n; at += 16) {
    const auto end = image.begin() + static_cast<long>(std::min(n, at + 16));
    text += Entries(AddressToHex(static_cast<std::uint16_t>(at)) + " ",
                    std::vector<std::uint8_t>(image.begin() + static_cast<long>(at), end)) + "\n";
  }
  return text;
}

// 400 bytes with no FF among them: each one is written, 4.6 s on the real clock.
std::vector<std::uint8_t> FourHundredBytes() {
  std::vector<std::uint8_t> image(400);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i % 200);
  return image;
}

TEST(Cli, ASignalDuringAFlashEndsTheJobCleanlyWithItsExitStatus) {
  const std::vector<std::uint8_t> image = FourHundredBytes();
  const std::string bin = WriteTempFile("signal.bin", std::string(image.begin(), image.end()));
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string out = WriteTempFile("signal.out", ""), err = WriteTempFile("signal.err", "");
    const std::string vcd = WriteTempFile("signal.vcd", ""), memory = WriteTempFile("signal.img", "");
    // The real clock: 400 bytes take more than four seconds unless the signal ends the job.
    ChildProcess child = Spawn({"--port", "sim", "--trace", vcd, "--image-out", memory, "flash-bin", bin}, out, err);
    ASSERT_TRUE(child.Started());
    // Once the first listing line is out, 16 bytes have been written.
    ASSERT_TRUE(child.WaitUntil(out, [&] { return ReadAll(out).find('\n') != std::string::npos; })) << ReadAll(err);
    // One signal, as one Ctrl-C: the job goes on until its byte is done and the lines are let go.
    child.Signal(signal);
    const std::optional<int> ended = child.WaitForEnd();
    ASSERT_TRUE(ended.has_value());
    const int wait = *ended;
    ASSERT_TRUE(WIFEXITED(wait)) << "ended by signal " << (WIFSIGNALED(wait) ? WTERMSIG(wait) : 0);
    EXPECT_EQ(WEXITSTATUS(wait), status);

    const std::string said = ReadAll(err);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(said, found, std::regex("drelvan-cli: interrupted after ([0-9]+) of 400 bytes; "
                                                          "the last written was at ([0-9A-F]{4})\n")))
        << said;
    const std::size_t written = std::stoul(found[1]);
    EXPECT_GE(written, 16u);
    EXPECT_LT(written, 400u);
    EXPECT_EQ(found[2].str(), AddressToHex(static_cast<std::uint16_t>(written - 1)));
    EXPECT_NE(said.find("sim: " + std::to_string(written) + " bytes written, 0 timing violations"), std::string::npos)
        << said;
    // The listing ends with the last byte that went out, and the chip holds exactly those bytes.
    EXPECT_EQ(ReadAll(out), BinListing(image, written));
    std::string held(image.begin(), image.begin() + static_cast<long>(written));
    held.resize(8192, '\xFF');
    EXPECT_EQ(ReadAll(memory), held);

    // On the wire: the last byte ends as every byte does (reset and clock high, a break in
    // progress); after both its waits break, reset and clock are let go in the job's order.
    const std::vector<VcdChange> changes = VcdChanges(ReadAll(vcd));
    ASSERT_GE(changes.size(), 4u);
    const auto release = changes.end() - 3;
    std::map<char, char> levels;
    for (auto change = changes.begin(); change != release; ++change) levels[change->signal] = change->level;
    EXPECT_EQ(levels, (std::map<char, char>{{'r', '1'}, {'c', '1'}, {'d', '0'}}));
    EXPECT_EQ((std::string{release[0].signal, release[0].level, release[1].signal, release[1].level,
                           release[2].signal, release[2].level}),
              "d1r0c0");
    EXPECT_GE(release[0].ns - release[-1].ns, 10'000'000);
  }
}

// An output that is a FIFO waits for its reader after the job, and Ctrl-C ends that wait as it
// ends a job: the program does not hang in the open where no signal reaches it.
TEST(Cli, CtrlCEndsTheWaitOfAFifoForItsReader) {
  const std::string fifo = TempFolder() + "/trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = WriteTempFile("fifo.out", ""), err = WriteTempFile("fifo.err", "");
  ChildProcess child = Spawn({"--port", "sim", "--fast", "--trace", fifo, "erase"}, out, err);
  ASSERT_TRUE(child.Started());
  // The summary comes before the outputs: once it is there, the job is over and the trace waits
  // (or is about to: the request stays until the wait looks at it).
  ASSERT_TRUE(child.WaitUntil(err, [&] { return ReadAll(err).find("chip erased") != std::string::npos; }))
      << ReadAll(err);
  child.Signal(SIGINT);
  const std::optional<int> ended = child.WaitForEnd();
  ASSERT_TRUE(ended.has_value());
  ASSERT_TRUE(WIFEXITED(*ended));
  EXPECT_EQ(WEXITSTATUS(*ended), 130) << ReadAll(err);
  // The chip is erased all the same, and the user is told so.
  EXPECT_NE(ReadAll(err).find("drelvan-cli: the job is done, but interrupted while " + fifo + " waited for a reader\n"),
            std::string::npos)
      << ReadAll(err);
}

TEST(Cli, AVerifyStoppedAfterTheWriteSaysThatTheWriteIsDone) {
  const std::vector<std::uint8_t> image = FourHundredBytes();
  const std::string bin = WriteTempFile("verified.bin", std::string(image.begin(), image.end()));
  const std::string out = WriteTempFile("verified.out", ""), err = WriteTempFile("verified.err", "");
  // The real clock: the whole listing is out once the write is over, and the verify then takes
  // half a second (200 ms to enter, 400 reads).
  ChildProcess child = Spawn({"--port", "sim", "--miso", "cts", "--verify", "flash-bin", bin}, out, err);
  ASSERT_TRUE(child.Started());
  const std::string listing = BinListing(image, image.size());  // and the next row's address
  ASSERT_TRUE(child.WaitUntil(out, [&] { return ReadAll(out).compare(0, listing.size(), listing) == 0; }))
      << ReadAll(err);
  child.Signal(SIGTERM);
  const std::optional<int> ended = child.WaitForEnd();
  ASSERT_TRUE(ended.has_value());
  const int wait = *ended;
  ASSERT_TRUE(WIFEXITED(wait));
  EXPECT_EQ(WEXITSTATUS(wait), 143);
  EXPECT_NE(ReadAll(err).find("drelvan-cli: the write of all 400 bytes is done; the verify was interrupted after "
                              "reading "),
            std::string::npos)
      << ReadAll(err);
}

TEST(Cli, AListingPipedIntoAProgramThatHasEndedStopsTheJobCleanly) {
  const std::string bin = WriteTempFile("pipe.bin", std::string(400, '\x5A'));
  const std::string err = WriteTempFile("pipe.err", "");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ::close(ends[0]);  // the reader is gone before the first line: that line raises SIGPIPE
  ChildProcess child = Spawn({"--port", "sim", "--fast", "flash-bin", bin}, "", err, ends[1]);
  ::close(ends[1]);
  ASSERT_TRUE(child.Started());
  const std::optional<int> ended = child.WaitForEnd();
  ASSERT_TRUE(ended.has_value());
  const int wait = *ended;
  ASSERT_TRUE(WIFEXITED(wait)) << "ended by signal " << (WIFSIGNALED(wait) ? WTERMSIG(wait) : 0);
  EXPECT_EQ(WEXITSTATUS(wait), 128 + SIGPIPE);
  const std::string said = ReadAll(err);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(said, found, std::regex("drelvan-cli: interrupted after ([0-9]+) of 400 bytes"))) << said;
  EXPECT_GE(std::stoul(found[1]), 16u);  // the first line lists 16 bytes
  EXPECT_LT(std::stoul(found[1]), 400u);
  EXPECT_NE(said.find(" 0 timing violations"), std::string::npos) << said;
}

}  // namespace
}  // namespace drelvan::test
