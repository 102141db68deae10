// drelvan-cli on a bridge board: the real firmware on an emulated ATmega328P, its UART on a
// pseudo-terminal, its pins on the chip model. Each job's listing and errors are held to the
// serial path's (the simulated chip on --port sim), which the other suites check line by line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bridge/BridgeLink.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "tests/bridge/EmulatedBoard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Command.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

const std::string Blink = DRELVAN_SOURCE_DIR "/examples/blink/blink.hex";
// Debian's arduino-core-avr bootloaders.
const std::string Bootloaders = "/usr/share/arduino/hardware/arduino/avr/bootloaders/";
const std::string Optiboot = Bootloaders + "optiboot/optiboot_atmega328.hex";
const std::string AtmegaBoot = Bootloaders + "atmega/ATmegaBOOT_168_atmega328.hex";


CommandRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

std::vector<std::string> On(const std::string& port, std::vector<std::string> more) {
  std::vector<std::string> args{"--port", port};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The same job on the serial path's simulated chip, polled as the board polls.
CommandRun OnSim(std::vector<std::string> more) {
  std::vector<std::string> args{"--port", "sim", "--fast", "--miso", "cts"};
  args.insert(args.end(), more.begin(), more.end());
  return Cli(args);
}

std::string Image(std::size_t size, unsigned seed) {
  std::string image;
  for (std::size_t i = 0; i < size; ++i) image += static_cast<char>((i * 7 + seed) % 0xFF);  // no FF
  return image;
}

TEST(Bridge, EveryJobRunsOnTheFirmwareWithTheSerialPathsListing) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  const std::string port = board.Port();
  const std::string image = WriteTempFile("small.bin", Image(40, 3));
  const std::string eeprom = WriteTempFile("eeprom.bin", Image(24, 11));

  const CommandRun erase = Cli(On(port, {"erase"}));
  EXPECT_EQ(erase.code, 0) << erase.err;

  // One run, one open of the port: the verify reads back on the board the flash wrote through.
  const CommandRun flash = Cli(On(port, {"flash-hex", Blink, "--verify"}));
  const CommandRun flashOnSim = OnSim({"flash-hex", Blink, "--verify"});
  EXPECT_EQ(flash.code, 0) << flash.err;
  EXPECT_EQ(flash.out, flashOnSim.out);

  const std::string readBack = TempFolder() + "/read.hex";
  const CommandRun read = Cli(On(port, {"read-hex", readBack}));
  EXPECT_EQ(read.code, 0) << read.err;
  const CommandRun verify = Cli(On(port, {"verify-hex", readBack}));
  EXPECT_EQ(verify.code, 0) << verify.err;
  const CommandRun verifyBlink = Cli(On(port, {"verify-hex", Blink}));
  EXPECT_EQ(verifyBlink.code, 0) << verifyBlink.err;

  const CommandRun bin = Cli(On(port, {"flash-bin", image, "--verify"}));
  EXPECT_EQ(bin.code, 0) << bin.err;
  EXPECT_EQ(bin.out, OnSim({"flash-bin", image, "--verify"}).out);
  const std::string binBack = TempFolder() + "/read.bin";
  EXPECT_EQ(Cli(On(port, {"read-bin", binBack})).code, 0);
  EXPECT_EQ(ReadAll(binBack).substr(0, 40), Image(40, 3));

  const CommandRun eepromWrite = Cli(On(port, {"eeprom-write", eeprom, "--verify"}));
  EXPECT_EQ(eepromWrite.code, 0) << eepromWrite.err;
  EXPECT_EQ(eepromWrite.out, OnSim({"eeprom-write", eeprom, "--verify"}).out);
  const std::string eepromBack = TempFolder() + "/eeprom-back.bin";
  EXPECT_EQ(Cli(On(port, {"eeprom-read", eepromBack})).code, 0);
  EXPECT_EQ(ReadAll(eepromBack).substr(0, 24), Image(24, 11));
  EXPECT_EQ(Cli(On(port, {"eeprom-verify", eeprom})).code, 0);

  const CommandRun lock = Cli(On(port, {"lock", "2", "--yes"}));
  EXPECT_EQ(lock.code, 0) << lock.err;

  const std::string account = board.Stop();
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
  EXPECT_EQ(Figure(account, "erases"), 1);
  EXPECT_EQ(Figure(account, "lock-mode"), 2);
  EXPECT_EQ(Figure(account, "data-writes"), 24);
}

// The pseudo-serial library gives the pty the modem lines it lacks and records them; the board
// resets on a rise of DTR, as through its capacitor.
std::string WithModemLines(const std::string& modemLog) {
  return "LD_PRELOAD=" + Quote(DRELVAN_PSEUDOSERIAL_LIB) + " DRELVAN_PSEUDOSERIAL_LOG=" + Quote(modemLog) +
         " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
}

TEST(Bridge, OpeningThePortResetsTheBoardAndTheHostWaitsForItsHello) {
  const std::string modemLog = WriteTempFile("modem.log", "");
  EmulatedBoard board({"--modem-log", modemLog});
  ASSERT_TRUE(board.Running());
  const std::string environment = WithModemLines(modemLog);
  for (int run = 1; run <= 2; ++run) {
    const CommandRun erase = RunCommand(environment + " " + CommandLine(DRELVAN_CLI, On(board.Port(), {"erase"})));
    EXPECT_EQ(erase.code, 0) << erase.err;
  }
  const std::string account = board.Stop();
  EXPECT_EQ(Count(account, "board reset"), 2) << account;
  // Each run's entry comes after its reset: the host waited for the restarted firmware.
  std::size_t at = 0;
  for (int run = 1; run <= 2; ++run) {
    const std::size_t reset = account.find("board reset", at);
    const std::size_t entry = account.find("reset high", at);
    ASSERT_NE(reset, std::string::npos);
    EXPECT_LT(reset, entry) << account;
    at = entry + 1;
  }
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
}

TEST(Bridge, AShorterPhaseFromTheHostIsKeptAtLeastOnEveryEdge) {
  // A 12 MHz crystal's 24 periods, 10 % over: 2.2 us, 36 of the board's cycles.
  EmulatedBoard board({"--measure-phases", "1"});
  ASSERT_TRUE(board.Running());
  InterruptRequest interrupt;
  BridgeSettings settings;
  settings.phaseCycles = 36;
  BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt, settings);
  link.StartClock();
  const HexProgram program = ReadIntelHexFileFor(Blink, AreaOf(At89s8252, Memory::Code));
  TextLines lines;
  ProgressLog log(lines);
  RunFlashHexJob(link, log, program, nullptr, FlashOptions{.skipErased = false, .poll = true});
  EXPECT_TRUE(RunVerifyJob(link, AreaOf(At89s8252, Memory::Code), ProgramBytes(program)).Passed());
  link.Close();
  // The command line's --crystal gives the board the same phase.
  const CommandRun flash = Cli(On(board.Port(), {"--crystal", "12", "flash-hex", Blink}));
  EXPECT_EQ(flash.code, 0) << flash.err;
  const std::string account = board.Stop();
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
  EXPECT_GE(Figure(account, "phases-ns min"), 2250) << account;
}

TEST(Bridge, ALinkKeptOpenBetweenJobsSpeaksAgainAfterTheBoardTookItForGone) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  InterruptRequest interrupt;
  BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt);
  link.StartClock();
  RunEraseJob(link);
  // Longer than the board's 1.5 s for a host gone quiet: it forgets this host's count.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  RunEraseJob(link);
  link.Close();
  const std::string account = board.Stop();
  EXPECT_EQ(Figure(account, "erases"), 2) << account;
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
}

TEST(Bridge, BridgeInstallLoadsTheFirmwareThroughEitherBootloaderAndItsJobsRun) {
  // Debian's arduino-core-avr bootloaders on an otherwise empty board: Optiboot answers at
  // 115200 baud, the older one of Nano clones only at 57600, after the first reset's try.
  struct Case {
    std::string bootloader;
    std::string baud;
  };
  const Case cases[] = {{Optiboot, "115200"}, {AtmegaBoot, "57600"}};
  for (const Case& c : cases) {
    const std::string modemLog = WriteTempFile("install-modem.log", "");
    EmulatedBoard board({"--bootloader", c.bootloader, "--modem-log", modemLog});
    ASSERT_TRUE(board.Running());
    const std::string environment = WithModemLines(modemLog);
    const CommandRun install =
        RunCommand(environment + " " + CommandLine(DRELVAN_CLI, On(board.Port(), {"bridge-install"})));
    EXPECT_EQ(install.code, 0) << c.bootloader << ": " << install.err;
    EXPECT_NE(install.out.find("through its bootloader at " + c.baud + " baud"), std::string::npos) << install.out;
    // The new firmware's own hello proves the install.
    EXPECT_NE(install.out.find(", verified; firmware 2.2 answered\n"), std::string::npos) << install.out;
    const CommandRun flash = RunCommand(environment + " " +
                                        CommandLine(DRELVAN_CLI, On(board.Port(), {"flash-hex", Blink, "--verify"})));
    EXPECT_EQ(flash.code, 0) << c.bootloader << ": " << flash.err;
    const std::string account = board.Stop();
    EXPECT_EQ(Figure(account, "violations"), 0) << account;
    EXPECT_EQ(Figure(account, "code-writes"), 168) << account;
  }
}

// An Intel HEX data record of these bytes at address.
std::string HexRecord(unsigned address, const std::vector<unsigned>& bytes) {
  char text[16];
  unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF);
  std::snprintf(text, sizeof text, ":%02zX%04X00", bytes.size(), address);
  std::string record = text;
  for (const unsigned byte : bytes) {
    std::snprintf(text, sizeof text, "%02X", byte);
    record += text;
    sum += byte;
  }
  std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return record + text;
}

// The bridge firmware's own HEX file with a record of 16 bytes added at address.
std::string FirmwareWithRecordAt(unsigned address) {
  std::string hex = ReadAll(DRELVAN_FIRMWARE_HEX);
  const std::size_t end = hex.find(":00000001FF");
  return hex.substr(0, end) + HexRecord(address, std::vector<unsigned>(16, 0x5A)) + hex.substr(end);
}

CommandRun Install(EmulatedBoard& board, const std::string& modemLog, const std::vector<std::string>& more) {
  std::vector<std::string> args = On(board.Port(), {"bridge-install"});
  args.insert(args.end(), more.begin(), more.end());
  return RunCommand(WithModemLines(modemLog) + " " + CommandLine(DRELVAN_CLI, args));
}

TEST(BridgeInstall, AFirmwareIsReadForTheBoardsFlashNotTheTargetChips) {
  const std::string modemLog = WriteTempFile("big-modem.log", "");
  EmulatedBoard board({"--bootloader", Optiboot, "--modem-log", modemLog});
  ASSERT_TRUE(board.Running());
  struct Refused {
    std::string hex;
    std::string error;
  };
  const Refused refused[] = {
      {":00000001FF\n", "no data bytes: there is no firmware in it to install"},
      {FirmwareWithRecordAt(0x7DF8), "a byte at 7E00, past the ATmega328P's 32256 bytes below its bootloader (0000-7DFF)"},
  };
  for (const Refused& r : refused) {
    const std::string file = WriteTempFile("refused.hex", r.hex);
    const CommandRun install = Install(board, modemLog, {"--firmware", file});
    EXPECT_EQ(install.code, 1) << r.error;
    EXPECT_NE(install.err.find(r.error), std::string::npos) << install.err;
  }
  // Nothing was sent: the board was never reset into its bootloader.
  EXPECT_EQ(Count(board.Output(), "board reset"), 0) << board.Output();
  // Over 8 KB, well inside 31.5 KB: installed, read back, and its hello heard.
  const std::string big = WriteTempFile("big.hex", FirmwareWithRecordAt(0x6000));
  const CommandRun install = Install(board, modemLog, {"--firmware", big});
  EXPECT_EQ(install.code, 0) << install.err;
  EXPECT_NE(install.out.find(": 24592 bytes, verified; firmware 2.2 answered\n"), std::string::npos) << install.out;
  const std::string account = board.Stop();
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
}

TEST(BridgeInstall, AnImageTooLongForTheOlderBootloaderIsRefusedBeforeAPageIsWritten) {
  const std::string modemLog = WriteTempFile("old-modem.log", "");
  EmulatedBoard board({"--bootloader", AtmegaBoot, "--modem-log", modemLog});
  ASSERT_TRUE(board.Running());
  const std::string file = WriteTempFile("long.hex", FirmwareWithRecordAt(0x7800));
  const CommandRun install = Install(board, modemLog, {"--firmware", file});
  EXPECT_EQ(install.code, 1);
  EXPECT_NE(install.err.find(": the firmware's 30736 bytes do not fit below the older bootloader at 57600 baud, which "
                             "leaves 0000-77FF (30720 bytes)"),
            std::string::npos)
      << install.err;
  EXPECT_EQ(install.out.find("wrote"), std::string::npos) << install.out;
  board.Stop();
}

TEST(BridgeInstall, EveryPageIsReadBackTheFirstAmongThem) {
  const std::string modemLog = WriteTempFile("bad-modem.log", "");
  // A cell of the board's first page that never programs.
  EmulatedBoard board({"--bootloader", Optiboot, "--modem-log", modemLog, "--bad-flash", "0002"});
  ASSERT_TRUE(board.Running());
  const CommandRun install = Install(board, modemLog, {});
  EXPECT_EQ(install.code, 1) << install.out;
  EXPECT_NE(install.err.find("the firmware reads back wrong at 0002 after its upload"), std::string::npos) << install.err;
  EXPECT_EQ(install.out.find("installed"), std::string::npos) << install.out;
  board.Stop();
}

TEST(Bridge, ABridgeTakesOnlyASerialPort) {
  for (const char* port : {"bridge:sim", "bridge:ftdi", "bridge:ftdi-sim", "bridge:ttyACM0"}) {
    const CommandRun run = Cli(On(port, {"erase"}));
    EXPECT_EQ(run.code, 2) << port;
    EXPECT_NE(run.err.find("not '" + std::string(port) + "'"), std::string::npos) << run.err;
  }
}

TEST(Bridge, BytesDamagedOrLostOnTheUartAreSentAgain) {
  const CommandRun onSim = OnSim({"flash-hex", Blink, "--verify"});
  for (const std::vector<std::string>& fault : {std::vector<std::string>{"--corrupt-every", "211"},
                                               std::vector<std::string>{"--drop-every", "307"}}) {
    EmulatedBoard board(fault);
    ASSERT_TRUE(board.Running());
    const CommandRun flash = Cli(On(board.Port(), {"flash-hex", Blink, "--verify"}));
    EXPECT_EQ(flash.code, 0) << fault[0] << ": " << flash.err;
    EXPECT_EQ(flash.out, onSim.out) << fault[0];
    const std::string account = board.Stop();
    EXPECT_EQ(Figure(account, "violations"), 0) << account;
    // Each byte written once: a frame sent again is answered from what the board kept.
    EXPECT_EQ(Figure(account, "code-writes"), 168) << fault[0];
    EXPECT_GE(Figure(account, "damaged"), 2) << fault[0];
  }
}

TEST(Bridge, AWriteThatDoesNotEndStopsTheJobWithTheSerialPathsError) {
  struct Case {
    std::vector<std::string> board;
    std::vector<std::string> sim;  // the same fault on the serial path; empty: none there
    std::string error;
    long written;  // the chip's writes: every byte up to the one that did not take, none after it
  };
  const std::string first = "the write of 02 to 0000 had not ended after 5 ms; still running after 25 ms";
  const Case cases[] = {
      // The eighth byte, with the block after it queued on the board: 8 written, as the serial
      // path's summary says too.
      {{"--stuck", "0004"}, {"--sim-fault", "stuck:0004"}, "the write of 00 to 0004 had not ended after 5 ms; still running", 8},
      {{"--write-ms", "100"}, {"--sim-write-ms", "100"}, first, 1},
      // A chip that never answers: MISO open, held high by D12's pull-up, so a byte with its top
      // bit 0 is never done.
      {{"--no-chip", "1"}, {}, first, 1},
  };
  for (const Case& c : cases) {
    EmulatedBoard board(c.board);
    ASSERT_TRUE(board.Running());
    const CommandRun flash = Cli(On(board.Port(), {"flash-hex", Blink}));
    EXPECT_EQ(flash.code, 1) << c.board[0];
    EXPECT_NE(flash.err.find("drelvan-cli: DATA polling: " + c.error), std::string::npos)
        << c.board[0] << ": " << flash.err;
    if (!c.sim.empty()) {
      std::vector<std::string> sim = c.sim;
      sim.insert(sim.end(), {"--poll", "flash-hex", Blink});
      const CommandRun onSim = OnSim(sim);
      // The simulator adds its own account below the error.
      EXPECT_EQ(flash.err, onSim.err.substr(0, onSim.err.find('\n') + 1)) << c.board[0];
      // Listed up to the last byte that took, as on the serial port.
      EXPECT_EQ(flash.out, onSim.out) << c.board[0];
    }
    // The board's failure is the job's, not the next one's: the next entry writes again (where
    // the chip itself writes: only the stuck byte is at fault).
    const bool chipWrites = c.board[0] == "--stuck";
    if (chipWrites) {
      const std::string eeprom = WriteTempFile("after-failure.bin", Image(24, 2));
      const CommandRun next = Cli(On(board.Port(), {"eeprom-write", eeprom}));
      EXPECT_EQ(next.code, 0) << c.board[0] << ": " << next.err;
    }
    const std::string account = board.Stop();
    EXPECT_EQ(Count(account, "reset high"), Count(account, "reset low")) << account;
    EXPECT_EQ(Figure(account, "code-writes"), c.written) << c.board[0] << ": " << account;
    EXPECT_EQ(Figure(account, "data-writes"), chipWrites ? 24 : 0) << c.board[0] << ": " << account;
  }
}

TEST(Bridge, TheBoardLetsGoOfTheChipWhenItsHostGoesQuietMidJob) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  const std::string image = WriteTempFile("long.bin", Image(2048, 5));
  ChildProcess cli({DRELVAN_CLI, "--port", board.Port(), "flash-bin", image}, TempFolder() + "/cli.out",
                   TempFolder() + "/cli.err");
  // Killed while the board writes, with blocks of its in flight.
  ASSERT_TRUE(board.WaitFor("first-write"));
  cli.Signal(SIGKILL);
  cli.WaitForEnd();
  EXPECT_TRUE(board.WaitFor("reset low", 1, std::chrono::seconds(10))) << board.Output();
  const std::string account = board.Stop();
  EXPECT_LT(account.find("first-write"), account.find("reset low")) << account;
  EXPECT_GT(Figure(account, "code-writes"), 0) << account;
  EXPECT_LT(Figure(account, "code-writes"), 2048) << account;
  // Let go between two writes, never inside a write cycle.
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
}

TEST(Bridge, ABoardThatStartsAgainMidJobIsSaidSo) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  const std::string image = WriteTempFile("restarted.bin", Image(2048, 7));
  const std::string err = TempFolder() + "/restarted.err";
  ChildProcess cli({DRELVAN_CLI, "--port", board.Port(), "flash-bin", image}, TempFolder() + "/restarted.out", err);
  ASSERT_TRUE(board.WaitFor("first-write"));
  board.PressReset();
  const std::optional<int> status = cli.WaitForEnd(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(ReadAll(err).find("drelvan-cli: " + board.Pty() + ": the board started again in the middle of the job"),
            std::string::npos)
      << ReadAll(err);
  // The board is ready for the next job.
  const CommandRun erase = Cli(On(board.Port(), {"erase"}));
  EXPECT_EQ(erase.code, 0) << erase.err;
  board.Stop();
}

// The bytes a job's listing holds ("0040  CE D5 DC ...", 16 a line), in order.
std::string ListedBytes(const std::string& listing) {
  std::string listed;
  std::size_t line = 0;
  while (line < listing.size()) {
    std::size_t end = listing.find('\n', line);
    if (end == std::string::npos) end = listing.size();
    for (std::size_t at = line + 6; at + 2 <= end; at += 3) {
      listed += static_cast<char>(std::stoi(listing.substr(at, 2), nullptr, 16));
    }
    line = end + 1;
  }
  return listed;
}

TEST(Bridge, WhatTheBoardAnsweredBeforeItStartedAgainIsListed) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  const std::string image = WriteTempFile("held.bin", Image(8192, 13));
  const std::string out = TempFolder() + "/held.out";
  const std::string err = TempFolder() + "/held.err";
  ChildProcess cli({DRELVAN_CLI, "--port", board.Port(), "flash-bin", image}, out, err);
  // The host held back while the board writes: the board writes the blocks it has, answers
  // them, and, the host quiet for 1.5 s, lets go of the chip and says its own hello behind
  // those answers, so that the host meets them all in one read.
  ASSERT_TRUE(board.WaitFor("first-write"));
  const int hellos = Count(board.Output(), "board-hello");
  cli.Signal(SIGSTOP);
  ASSERT_TRUE(board.WaitFor("reset low"));
  ASSERT_TRUE(board.WaitFor("board-hello", hellos + 1));
  cli.Signal(SIGCONT);
  const std::optional<int> status = cli.WaitForEnd(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(ReadAll(err).find("drelvan-cli: " + board.Pty() + ": the board started again in the middle of the job"),
            std::string::npos)
      << ReadAll(err);
  const std::string account = board.Stop();
  const long written = Figure(account, "code-writes");
  EXPECT_GT(written, 0) << account;
  EXPECT_LT(written, 8192) << account;
  // The listing holds exactly the bytes the chip does.
  const std::string listed = ListedBytes(ReadAll(out));
  EXPECT_EQ(static_cast<long>(listed.size()), written) << ReadAll(out) << account;
  EXPECT_EQ(listed, Image(8192, 13).substr(0, listed.size()));
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
}

TEST(Bridge, AnOpenMisoReadsFFAndTheWarningNamesTheBoardsPin) {
  EmulatedBoard board({"--no-chip", "1"});
  ASSERT_TRUE(board.Running());
  const std::string dump = TempFolder() + "/open-miso.bin";
  const CommandRun read = Cli(On(board.Port(), {"eeprom-read", dump}));
  EXPECT_EQ(read.code, 0) << read.err;
  const std::string dumped = ReadAll(dump);
  EXPECT_EQ(dumped.size(), 2048u);
  EXPECT_EQ(dumped.find_first_not_of('\xFF'), std::string::npos);
  EXPECT_NE(read.err.find("all 2048 bytes read back as FF: a blank chip reads so, and so do MISO not wired to D12,"),
            std::string::npos)
      << read.err;
  board.Stop();
}

TEST(Bridge, ARateTheFirmwareDoesNotSpeakIsToldFromNoFirmware) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  // The board's hellos reach the host as what its UART makes of them at 57600 baud.
  const CommandRun slow = Cli(On(board.Port(), {"--baud", "57600", "erase"}));
  EXPECT_EQ(slow.code, 1);
  EXPECT_NE(slow.err.find("drelvan-cli: no bridge on " + board.Pty() + ": "), std::string::npos) << slow.err;
  EXPECT_NE(slow.err.find(" at 57600 baud, but no hello; is 57600 the firmware's rate? (--baud; it is 115200 unless"),
            std::string::npos)
      << slow.err;
  EXPECT_EQ(slow.err.find("installed"), std::string::npos) << slow.err;
  EXPECT_EQ(Count(board.Stop(), "reset high"), 0);
}

TEST(Bridge, NoBoardAnOldFirmwareAndAnUnpluggedBoardAreSaidPlainly) {
  PseudoTerminal nothing;
  ASSERT_FALSE(nothing.Path().empty());
  const CommandRun none = Cli(On("bridge:" + nothing.Path(), {"erase"}));
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "drelvan-cli: no bridge on " + nothing.Path() +
                          ": nothing answered hello in 3 s; is the firmware installed?\n");

  EmulatedBoard old({}, DRELVAN_OLD_FIRMWARE_ELF);
  ASSERT_TRUE(old.Running());
  const CommandRun tooOld = Cli(On(old.Port(), {"erase"}));
  EXPECT_EQ(tooOld.code, 1);
  EXPECT_EQ(tooOld.err, "drelvan-cli: " + old.Pty() +
                            ": firmware 1.0, this program needs 2.x: run drelvan-cli bridge-install\n");
  EXPECT_EQ(Count(old.Stop(), "reset high"), 0);  // nothing was sent to it

  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  const std::string image = WriteTempFile("unplugged.bin", Image(2048, 9));
  const std::string err = TempFolder() + "/unplugged.err";
  ChildProcess cli({DRELVAN_CLI, "--port", board.Port(), "flash-bin", image}, TempFolder() + "/unplugged.out", err);
  ASSERT_TRUE(board.WaitFor("reset high"));
  board.Unplug();
  const std::optional<int> status = cli.WaitForEnd(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(ReadAll(err).find(board.Pty() + ": connection lost ("), std::string::npos) << ReadAll(err);
}

}  // namespace
}  // namespace drelvan::test
