// The firmware's own rules, frame by frame, on the emulated board (a host that sends what a test
// chooses), and the host's rules against a board that says what a test makes it say.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/DrelvanError.h"
#include "base/PortNotReady.h"
#include "jobs/EraseJob.h"
#include "links/bridge/BridgeLink.h"
#include "tests/bridge/EmulatedBoard.h"
#include "tests/bridge/FakeBridge.h"
#include "tests/bridge/FrameHost.h"
#include "tests/support/Command.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

using bridge::Command;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t Ok = 0, BadArgument = 4;
const bytes EnterProgram{0, 160, 1};  // the serial path's phase, the program entry

CommandRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

// A host that has heard the board's hello, said its own and entered programming mode with
// frames 1 and 2.
void Enter(FrameHost& host) {
  ASSERT_TRUE(host.Opened());
  ASSERT_TRUE(host.HeardHello());
  host.Send(1, Command::Hello);
  ASSERT_TRUE(host.Answer(1));
  host.Send(2, Command::Enter, EnterProgram);
  const std::optional<bridge::Frame> entered = host.Answer(2);
  ASSERT_TRUE(entered);
  ASSERT_EQ(entered->payload, bytes{Ok});
}

TEST(BridgeFrames, AFrameAheadOfOneLostIsDroppedSoNoWriteOrReadOvertakesIt) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  FrameHost host(board.Pty());
  Enter(host);
  // Frame 3 lost on its way: 4, a write, comes first, then 3, a read of the same bytes.
  host.Send(4, Command::Write, {0, 0x00, 0x40, 0x11, 0x22, 0x33, 0x44});
  host.Send(3, Command::Read, {0, 0x00, 0x40, 4});
  const std::optional<bridge::Frame> read = host.Answer(3);
  ASSERT_TRUE(read);
  // The chip is as erased: the write ahead of the read was not run, and it was not answered.
  EXPECT_EQ(read->payload, (bytes{Ok, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(host.Answered(4));
  // The host's resend fills the gap, in order.
  host.Send(4, Command::Write, {0, 0x00, 0x40, 0x11, 0x22, 0x33, 0x44});
  const std::optional<bridge::Frame> written = host.Answer(4);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->payload, (bytes{Ok, 4}));
  // A frame that comes twice is answered again, not run again.
  host.Send(4, Command::Write, {0, 0x00, 0x40, 0x11, 0x22, 0x33, 0x44});
  host.Send(5, Command::Read, {0, 0x00, 0x40, 4});
  const std::optional<bridge::Frame> readBack = host.Answer(5);
  ASSERT_TRUE(readBack);
  EXPECT_EQ(readBack->payload, (bytes{Ok, 0x11, 0x22, 0x33, 0x44}));
  host.Send(6, Command::Leave, {1});
  ASSERT_TRUE(host.Answer(6));
  const std::string account = board.Stop();
  EXPECT_EQ(Figure(account, "code-writes"), 4) << account;
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
}

TEST(BridgeFrames, AHostGoneQuietLeavesNothingOfItsOwnForTheNextHost) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  FrameHost host(board.Pty());
  Enter(host);
  // The host goes quiet: the board lets go of the chip and says hello again.
  ASSERT_TRUE(board.WaitFor("reset low"));
  host.Forget();
  ASSERT_TRUE(host.HeardHello());
  // A new host whose first frame is the old one's second, byte for byte, gets no answer kept
  // from the old one; a frame that would have been next in the old count (the old host come
  // back, or a new one whose Hello was lost) is not run either: the count starts at a Hello.
  // The board answers in the order frames came, so the Hello behind them shows.
  host.Send(2, Command::Enter, EnterProgram);
  host.Send(3, Command::Enter, EnterProgram);
  host.Send(1, Command::Hello);
  ASSERT_TRUE(host.Answer(1));
  EXPECT_FALSE(host.Answered(2));
  EXPECT_FALSE(host.Answered(3));
  EXPECT_EQ(Count(board.Output(), "reset high"), 1);
  // Its count began at the Hello: frame 2 runs now.
  host.Send(2, Command::Enter, EnterProgram);
  const std::optional<bridge::Frame> entered = host.Answer(2);
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->payload, bytes{Ok});
  EXPECT_TRUE(board.WaitFor("reset high", 2));
  board.Stop();
}

TEST(BridgeFrames, EveryWaitAndEveryBlockIsBoundedAndWhatIsOutsideRefused) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  FrameHost host(board.Pty());
  Enter(host);
  struct Case {
    const char* what;
    Command command;
    bytes payload;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"an erase's wait of 0xFFFF ms", Command::Erase, {0xFF, 0xFF}, BadArgument},
      {"an erase's wait of 1001 ms", Command::Erase, {0x03, 0xE9}, BadArgument},
      {"a phase of 1601 cycles", Command::Enter, {0x06, 0x41, 1}, BadArgument},
      {"an entry of kind 3", Command::Enter, {0, 160, 3}, BadArgument},
      {"code writes across 8 KB", Command::Write, {0, 0x1F, 0xFE, 1, 2, 3, 4}, BadArgument},
      {"a code write at 8 KB", Command::Write, {0, 0x20, 0x00, 1}, BadArgument},
      {"code reads across 8 KB", Command::Read, {0, 0x1F, 0xF0, 32}, BadArgument},
      {"EEPROM writes across 2 KB", Command::Write, {1, 0x07, 0xFE, 1, 2, 3, 4}, BadArgument},
      {"an EEPROM read at 2 KB", Command::Read, {1, 0x08, 0x00, 1}, BadArgument},
      {"a memory of kind 2", Command::Write, {2, 0x00, 0x00, 1}, BadArgument},
      {"a read of 65 bytes", Command::Read, {0, 0x00, 0x00, 65}, BadArgument},
      {"a lock byte that is Chip Erase", Command::Lock, {0x04}, BadArgument},
      {"a release of order 7", Command::Leave, {7}, BadArgument},
      // Up to the ends, inclusive.
      {"code writes up to 8 KB", Command::Write, {0, 0x1F, 0xFC, 1, 2, 3, 4}, Ok},
      {"EEPROM reads up to 2 KB", Command::Read, {1, 0x07, 0xC0, 64}, Ok},
      {"a phase of 1600 cycles", Command::Enter, {0x06, 0x40, 1}, Ok},
      {"an erase's wait of 1000 ms", Command::Erase, {0x03, 0xE8}, Ok},
  };
  std::uint8_t seq = 3;
  for (const Case& c : cases) {
    host.Send(seq, c.command, c.payload);
    const std::optional<bridge::Frame> answer = host.Answer(seq, std::chrono::seconds(10));
    ASSERT_TRUE(answer) << c.what;
    ASSERT_FALSE(answer->payload.empty()) << c.what;
    EXPECT_EQ(answer->payload[0], c.status) << c.what;
    ++seq;
  }
  host.Send(seq, Command::Leave, {1});
  ASSERT_TRUE(host.Answer(seq));
  const std::string account = board.Stop();
  // The erase, the last case, kept reset high for the whole of the 1000 ms it asked, on the
  // board's own clock.
  const std::size_t erase = account.find("chip-erase ");
  const std::size_t release = account.rfind("reset low ");
  ASSERT_NE(erase, std::string::npos) << account;
  ASSERT_NE(release, std::string::npos) << account;
  EXPECT_GE(std::atof(account.c_str() + release + 10) - std::atof(account.c_str() + erase + 11), 1000) << account;
  EXPECT_EQ(Figure(account, "erases"), 1) << account;
  EXPECT_EQ(Figure(account, "code-writes"), 4) << account;
  EXPECT_EQ(Figure(account, "data-writes"), 0) << account;
  EXPECT_EQ(Figure(account, "lock-mode"), 1) << account;
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
}

// Opens a link to the fake board: why it did not open, or "" when it did. A hello it cannot use
// leaves it not ready, in its own whole words.
std::string OpenError(FakeBridge& fake) {
  InterruptRequest interrupt;
  BridgeLink link(MakeSystemSerialBytes(), fake.Pty(), fake.Pty(), interrupt);
  if (link.Open()) return "";
  EXPECT_TRUE(link.NotReadyReasonIsWhole()) << link.NotReadyReason();
  return link.NotReadyReason();
}

TEST(BridgeHello, EveryFieldOfTheHelloIsHeldToWhatThisProgramCanUse) {
  struct Case {
    bytes hello;
    std::string error;  // after "PTY: "; "" for a hello it takes
  };
  const Case cases[] = {
      // The host sends any block a frame can carry behind a write's memory and address.
      {HelloPayload(1, 2, 0, 0), "firmware 2.0 takes blocks of 0 bytes, this program sends 1 to 252"},
      {HelloPayload(1, 2, 0, 253), "firmware 2.0 takes blocks of 253 bytes, this program sends 1 to 252"},
      {HelloPayload(3, 2, 0, 64), "firmware 2.0 speaks protocol 3, this program protocol 1 or 2"},
      {HelloPayload(0, 2, 0, 64), "firmware 2.0 speaks protocol 0, this program protocol 1 or 2"},
      {HelloPayload(2, 2, 2, 64, bridge::AbilityEeprom | bridge::AbilityLock),
       "firmware 2.2 speaks protocol 2 but lacks its chips' or page mode's commands"},
      {HelloPayload(1, 1, 3, 64), "firmware 1.3, this program needs 2.x"},
      {HelloPayload(1, 3, 0, 64), "firmware 3.0, this program needs 2.x"},
      {HelloPayload(1, 2, 0, 64, bridge::AbilityEeprom),
       "firmware 2.0 lacks the EEPROM's or the lock bits' commands, which this program uses"},
      {{4, 1, 2, 0, 64, 3}, "its hello is not one this program can read"},
      {{0, 1, 2, 0, 64}, "its hello is not one this program can read"},
      {HelloPayload(1, 2, 7, 16), ""},
      {HelloPayload(2, 2, 2, 64, 0x0F), ""},
  };
  for (const Case& c : cases) {
    FakeBridge fake(c.hello, [](const bridge::Frame&) { return bytes{Ok}; });
    ASSERT_FALSE(fake.Pty().empty());
    const std::string error = OpenError(fake);
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(fake.FramesHeard(), 1);  // its Hello
    } else {
      EXPECT_EQ(error, fake.Pty() + ": " + c.error + ": run drelvan-cli bridge-install");
      EXPECT_EQ(fake.FramesHeard(), 0);  // nothing was sent to it
    }
  }
}

TEST(BridgeHello, NoBridgeIsAPortNotReadyInItsOwnWords) {
  // What the window's probe and a job's open both meet: Open says false, it does not throw, and
  // the job's error is the port's not being ready, worded by the link alone.
  PseudoTerminal nothing;
  ASSERT_FALSE(nothing.Path().empty());
  InterruptRequest interrupt;
  BridgeSettings settings;
  settings.helloWaitMs = 500;
  BridgeLink link(MakeSystemSerialBytes(), nothing.Path(), nothing.Path(), interrupt, settings);
  const std::string says = "no bridge on " + nothing.Path() + ": nothing answered hello in 0.5 s; is the firmware installed?";
  EXPECT_FALSE(link.Open());
  EXPECT_EQ(link.NotReadyReason(), says);
  link.Close();
  try {
    RunEraseJob(link);
    ADD_FAILURE() << "the erase ran without a bridge";
  } catch (const PortNotReady& error) {
    EXPECT_EQ(std::string(error.what()), says);
    EXPECT_EQ(error.Port(), nothing.Path());
  }
}

TEST(BridgeHello, ABlockSizeTheBoardGivesIsTheLargestItIsSent) {
  // Below the firmware's own 64, and above it up to what a frame carries: the host has no block
  // size of its own.
  for (const std::size_t block : {std::size_t{16}, std::size_t{100}, std::size_t{252}}) {
    std::size_t largestWrite = 0, largestRead = 0;
    const auto answer = [&](const bridge::Frame& frame) {
      if (frame.command == static_cast<std::uint8_t>(Command::Write)) {
        largestWrite = std::max(largestWrite, frame.payload.size() - 3);
        return bytes{Ok, static_cast<std::uint8_t>(frame.payload.size() - 3)};
      }
      if (frame.command == static_cast<std::uint8_t>(Command::Read)) {
        largestRead = std::max(largestRead, std::size_t{frame.payload[3]});
        bytes read{Ok};
        read.resize(1 + frame.payload[3], 0x12);
        return read;
      }
      return bytes{Ok};
    };
    // A fake board says hello only until it is spoken to: one for each run.
    FakeBridge writer(HelloPayload(1, 2, 0, static_cast<int>(block)), answer);
    const std::string image = WriteTempFile("blocks.bin", std::string(600, '\x12'));
    const CommandRun flash = Cli({"--port", "bridge:" + writer.Pty(), "flash-bin", image});
    EXPECT_EQ(flash.code, 0) << block << ": " << flash.err;
    EXPECT_EQ(largestWrite, block);
    FakeBridge reader(HelloPayload(1, 2, 0, static_cast<int>(block)), answer);
    const std::string readBack = TempFolder() + "/blocks-back.bin";
    const CommandRun read = Cli({"--port", "bridge:" + reader.Pty(), "eeprom-read", readBack});
    EXPECT_EQ(read.code, 0) << block << ": " << read.err;
    EXPECT_EQ(largestRead, block);
    const std::string readBytes = ReadAll(readBack);
    EXPECT_EQ(readBytes.size(), 2048u) << block;
    EXPECT_EQ(readBytes.find_first_not_of('\x12'), std::string::npos) << block;
  }
}

TEST(BridgeRefusals, ARefusalOfEnterEraseLockOrLeaveStopsTheJobWithTheBoardsReason) {
  struct Case {
    Command refused;
    std::vector<std::string> job;
  };
  const Case cases[] = {
      {Command::Enter, {"erase"}},
      {Command::Erase, {"erase"}},
      {Command::Lock, {"lock", "2", "--yes"}},
      {Command::Leave, {"erase"}},
      {Command::Leave, {"lock", "2", "--yes"}},
  };
  for (const Case& c : cases) {
    FakeBridge fake(HelloPayload(), [&](const bridge::Frame& frame) {
      return frame.command == static_cast<std::uint8_t>(c.refused) ? bytes{BadArgument} : bytes{Ok};
    });
    std::vector<std::string> args{"--port", "bridge:" + fake.Pty()};
    args.insert(args.end(), c.job.begin(), c.job.end());
    const CommandRun run = Cli(args);
    const std::string what = c.job[0] + " with command " + std::to_string(static_cast<int>(c.refused)) + " refused";
    EXPECT_EQ(run.code, 1) << what << ": " << run.out;
    EXPECT_NE(run.err.find(fake.Pty() + ": the bridge refused a value out of range"), std::string::npos)
        << what << ": " << run.err;
  }
}

}  // namespace
}  // namespace drelvan::test
