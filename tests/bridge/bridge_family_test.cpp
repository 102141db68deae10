// The chips beside the AT89S8252 on the bridge: each chip's model on the emulated board's pins,
// the real firmware speaking protocol 2, the jobs through BridgeLink made for the chip. And a
// board of protocol 1, which runs the AT89S8252 as before and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "backends/Backend.h"
#include "backends/bridge/BridgeBackend.h"
#include "base/ChipTable.h"
#include "base/DrelvanError.h"
#include "base/PortNotReady.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bridge/BridgeLink.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "protocol/MemoryInstructions.h"
#include "tests/bridge/EmulatedBoard.h"
#include "tests/bridge/FakeBridge.h"
#include "tests/bridge/FrameHost.h"
#include "tests/support/Command.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

using bridge::Command;
using bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t Ok = 0, UnknownCommand = 1, BadLength = 2, BadArgument = 4;
const std::string Blink = DRELVAN_SOURCE_DIR "/examples/blink/blink.hex";

CommandRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

// The board's shortest phase for this chip at a 12 MHz crystal, as BridgeBackend makes it from
// --crystal 12: the chip's periods and 10 % for the board's resonator.
BridgeSettings AtTwelveMegahertz(const ChipDescription& chip) {
  BridgeSettings settings;
  settings.crystalMhz = 12;
  settings.phaseCycles = static_cast<std::uint16_t>(std::ceil(chip.sckPhaseCrystalPeriods / 12.0 * 1.1 * 16));
  return settings;
}

// An Intel HEX file of 16-byte records at these addresses, each byte from its address (no FF).
std::string HexAt(const std::vector<unsigned>& starts) {
  std::string text;
  char part[16];
  for (const unsigned start : starts) {
    unsigned sum = 16 + (start >> 8) + (start & 0xFF);
    std::snprintf(part, sizeof part, ":10%04X00", start);
    text += part;
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned value = (start + i * 5 + (start >> 8)) % 0xFF;
      std::snprintf(part, sizeof part, "%02X", value);
      text += part;
      sum += value;
    }
    std::snprintf(part, sizeof part, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += part;
  }
  return text + ":00000001FF\n";
}

// The chip's memory as a flash of program leaves an erased chip.
std::vector<std::uint8_t> Expected(const ChipDescription& chip, const HexProgram& program) {
  std::vector<std::uint8_t> memory(chip.codeSize, 0xFF);
  for (const AddressedByte& byte : ProgramBytes(program)) memory[byte.address] = byte.value;
  return memory;
}

std::vector<std::uint8_t> PageOf(unsigned seed) {
  std::vector<std::uint8_t> page(256);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>((i * 11 + seed) % 0xFF);
  return page;
}

TEST(BridgeFamily, EachChipRunsEveryJobItHasOnTheBoardWithNoViolation) {
  struct Case {
    const ChipDescription* chip;
    // Records at the bottom and the top of each 4 KB, up to the chip's end: the high address
    // bits of each format, the AT89S53's A13 among them.
    std::vector<unsigned> records;
  };
  // Below 0040 the flash bin's bytes, each chip's image entry.
  const Case cases[] = {
      {&At89s51, {0x0040, 0x0100, 0x0FF0}},
      {&At89s52, {0x0040, 0x0100, 0x0FF0, 0x1000, 0x1FF0}},
      {&At89s53, {0x0040, 0x0100, 0x1FF0, 0x2000, 0x27F0, 0x2FF0}},
  };
  const std::vector<std::uint8_t> image = PageOf(9);
  const std::vector<std::uint8_t> bin(image.begin(), image.begin() + 0x40);
  for (const Case& c : cases) {
    const ChipDescription& chip = *c.chip;
    SCOPED_TRACE(chip.name);
    EmulatedBoard board(chip, {"--measure-phases", "1"});
    ASSERT_TRUE(board.Running());
    InterruptRequest interrupt;
    BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt, AtTwelveMegahertz(chip), chip);
    link.StartClock();
    const MemoryArea code = AreaOf(chip, Memory::Code);
    const HexProgram program = ParseIntelHex(HexAt(c.records), "family.hex", code);
    TextLines lines;
    ProgressLog log(lines);

    try {
      RunEraseJob(link);
      EXPECT_EQ(RunFlashBinJob(link, log, bin, nullptr, FlashOptions{.skipErased = false, .poll = true}).bytesWritten,
                bin.size());
      const FlashResult flashed =
          RunFlashHexJob(link, log, program, nullptr, FlashOptions{.skipErased = false, .poll = true});
      EXPECT_EQ(flashed.bytesWritten, 16 * c.records.size());
      EXPECT_TRUE(RunVerifyJob(link, code, ProgramBytes(program)).Passed());
      std::vector<std::uint8_t> expected = Expected(chip, program);
      std::copy(bin.begin(), bin.end(), expected.begin());
      EXPECT_EQ(RunReadJob(link, code), expected);
      RunLockJob(link, 2);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what() << "\n" << board.Stop();
      continue;
    }
    link.Close();

    const std::string account = board.Stop();
    EXPECT_EQ(Figure(account, "violations"), 0) << account;
    EXPECT_EQ(Figure(account, "erases"), 1) << account;
    // The chips with page mode are written a whole page an instruction: the flash bin's page,
    // then each page the file's records touch.
    std::set<unsigned> pages;
    for (const unsigned record : c.records) pages.insert(record / 256);
    const long cellsWritten = chip.pageSize > 0 ? static_cast<long>((1 + pages.size()) * chip.pageSize)
                                                : static_cast<long>(16 * c.records.size() + bin.size());
    EXPECT_EQ(Figure(account, "code-writes"), cellsWritten) << account;
    EXPECT_EQ(Figure(account, "lock-mode"), 2) << account;
    EXPECT_EQ(Count(account, "reset high"), Count(account, "reset low")) << account;
  }
}

TEST(BridgeFamily, TheAT89S51And52AnswerTheirEnableAndSignatureTheOthersNothingAndEachLocksToMode4) {
  struct Case {
    const ChipDescription* chip;
    std::optional<std::uint8_t> answer;
  };
  const Case cases[] = {{&At89s51, 0x69}, {&At89s52, 0x69}, {&At89s53, std::nullopt}, {&At89s8252, std::nullopt}};
  for (const Case& c : cases) {
    const ChipDescription& chip = *c.chip;
    SCOPED_TRACE(chip.name);
    EmulatedBoard board(chip);
    ASSERT_TRUE(board.Running());
    InterruptRequest interrupt;
    BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt, BridgeSettings{}, chip);
    link.StartClock();
    ASSERT_TRUE(link.Open()) << link.NotReadyReason();
    link.Enter(Entry::Program);
    EXPECT_EQ(link.EnableAnswer(), c.answer);
    if (chip.signature) {
      for (const std::uint16_t address : chip.signature->addresses) link.QueueRead(ReadSignature(chip, address));
      const std::vector<std::uint8_t> signature = link.TakeAnswers(ProgrammerLink::Answers::All);
      EXPECT_EQ(signature, bytes(chip.signature->bytes.begin(), chip.signature->bytes.end()));
    }
    // Lock mode 4, each mode in turn where the chip takes them so, each with the byte write's
    // wait; the AT89S51/52 read them back (LB3 LB2 LB1 in bits 4..2, 1 = programmed).
    for (const int mode : LockModesToReach(chip, 4)) {
      link.Send(WriteLockBits(chip, mode));
      link.Wait(chip.byteWriteMs);
    }
    if (chip.lockBitsReadable) {
      link.QueueRead({0x24, 0x00, 0x00, 0x00});
      EXPECT_EQ(link.TakeAnswers(ProgrammerLink::Answers::All), bytes{0x1C});
    }
    link.CheckConnection();
    link.Release(ReleaseOrder::Program);
    link.Close();
    const std::string account = board.Stop();
    EXPECT_EQ(Figure(account, "violations"), 0) << account;
    EXPECT_EQ(Figure(account, "lock-mode"), 4) << account;
  }
}

TEST(BridgeFamily, PagesOfTheAT89S52GoWholeAndComeBackWhole) {
  for (const bool crystal : {false, true}) {
    SCOPED_TRACE(crystal ? "--crystal 12" : "no crystal");
    EmulatedBoard board(At89s52, {"--measure-phases", "1"});
    ASSERT_TRUE(board.Running());
    InterruptRequest interrupt;
    BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt,
                    crystal ? AtTwelveMegahertz(At89s52) : BridgeSettings{}, At89s52);
    EXPECT_TRUE(link.Abilities().pageMode);
    link.StartClock();
    RunEraseJob(link);
    // The first page, one in the middle and the last: each page's wait is held on the board while
    // the next page comes in, and before the reads and the release.
    const std::uint16_t pages[] = {0x0000, 0x0A00, 0x1F00};
    link.Enter(Entry::Program);
    unsigned seed = 1;
    for (const std::uint16_t page : pages) {
      const WriteOutcome outcome = link.WritePage(page, PageOf(seed++), WriteWait{.poll = true});
      EXPECT_EQ(outcome.end, WriteOutcome::End::Waited);
    }
    for (const std::uint16_t page : pages) link.QueueReadPage(page);
    // A byte read between pages keeps its place among their answers.
    link.QueueRead(ReadInstruction(At89s52, Memory::Code, 0x0A05));
    link.QueueReadPage(0x0100);
    const std::vector<std::uint8_t> answers = link.TakeAnswers(ProgrammerLink::Answers::All);
    link.CheckConnection();
    EXPECT_EQ(link.Delivered(), link.Position());
    link.Release(ReleaseOrder::Program);
    link.Close();
    std::vector<std::uint8_t> expected;
    for (unsigned each = 1; each <= 3; ++each) {
      const std::vector<std::uint8_t> page = PageOf(each);
      expected.insert(expected.end(), page.begin(), page.end());
    }
    expected.push_back(PageOf(2)[5]);
    expected.insert(expected.end(), 256, 0xFF);
    ASSERT_EQ(answers.size(), expected.size());
    for (std::size_t at = 0; at < answers.size(); ++at) {
      if (answers[at] != expected[at]) {
        ADD_FAILURE() << "answer " << at << " is " << int{answers[at]} << ", not " << int{expected[at]};
        break;
      }
    }
    const std::string account = board.Stop();
    EXPECT_EQ(Figure(account, "violations"), 0) << account;
    EXPECT_EQ(Figure(account, "code-writes"), 3 * 256) << account;
  }
}

TEST(BridgeFamily, AProtocol1BoardRunsTheS8252AsBeforeAndSendsEveryOtherChipToBridgeInstall) {
  EmulatedBoard board({}, DRELVAN_V1_FIRMWARE_ELF);
  ASSERT_TRUE(board.Running());
  // The AT89S8252's jobs, from the command line, on the board as it was.
  const std::string eeprom = WriteTempFile("v1-eeprom.bin", std::string(24, '\x5A'));
  for (const std::vector<std::string>& job : {std::vector<std::string>{"erase"},
                                              std::vector<std::string>{"flash-hex", Blink, "--verify"},
                                              std::vector<std::string>{"eeprom-write", eeprom, "--verify"}}) {
    std::vector<std::string> args{"--port", board.Port()};
    args.insert(args.end(), job.begin(), job.end());
    const CommandRun run = Cli(args);
    EXPECT_EQ(run.code, 0) << job[0] << ": " << run.err;
  }
  const int entries = Count(board.Output(), "reset high");
  const std::string says = board.Pty() +
                           ": firmware 2.1 speaks bridge protocol 1, which programs the 89s8252 alone, not the 89s52: "
                           "run drelvan-cli --port bridge:" +
                           board.Pty() + " bridge-install";
  InterruptRequest interrupt;
  BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt, BridgeSettings{}, At89s52);
  EXPECT_FALSE(link.Open());
  EXPECT_TRUE(link.NotReadyReasonIsWhole());
  EXPECT_EQ(link.NotReadyReason(), says);
  try {
    RunEraseJob(link);
    ADD_FAILURE() << "an erase of the 89s52 ran on a protocol 1 board";
  } catch (const PortNotReady& error) {
    EXPECT_EQ(std::string(error.what()), says);
  }
  const std::string account = board.Stop();
  // Nothing of the refused chip's reached the pins.
  EXPECT_EQ(Count(account, "reset high"), entries) << account;
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
  EXPECT_EQ(Figure(account, "data-writes"), 24) << account;
}

TEST(BridgeFamily, TheHostNamesTheChipOnlyBeyondTheS8252AndSendsAPageInTwoHalvesWithItsWait) {
  struct Case {
    const ChipDescription* chip;
    std::optional<double> crystalMhz;
    bytes enter;              // Enter's payload: the S8252's as in protocol 1
    std::uint16_t pageTenths;  // a page's wait, where the chip has pages
  };
  const Case cases[] = {
      {&At89s8252, std::nullopt, {0, 160, 1}, 0},
      {&At89s53, std::nullopt, {0, 160, 1, 3}, 0},
      // 256 fixed byte waits of 0.5 ms, or 256 tSWC bounds at 12 MHz: 103.77 ms, rounded up.
      {&At89s52, std::nullopt, {0, 160, 1, 2}, 1280},
      {&At89s51, 12.0, {0, 160, 1, 1}, 1038},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip->name);
    std::vector<bridge::Frame> heard;
    FakeBridge fake(HelloPayload(2, 2, 2, 64, 0x0F), [&](const bridge::Frame& frame) {
      heard.push_back(frame);
      if (frame.command == static_cast<std::uint8_t>(Command::Enter)) return bytes{Ok, 0x69};
      if (frame.command == static_cast<std::uint8_t>(Command::PageWrite)) return bytes{Ok, 1};
      return bytes{Ok};
    });
    InterruptRequest interrupt;
    BridgeSettings settings;
    settings.crystalMhz = c.crystalMhz;
    BridgeLink link(MakeSystemSerialBytes(), fake.Pty(), fake.Pty(), interrupt, settings, *c.chip);
    ASSERT_TRUE(link.Open()) << link.NotReadyReason();
    link.Enter(Entry::Program);
    // Only a chip that answers there has an answer to give.
    EXPECT_EQ(link.EnableAnswer(), c.chip->enableAnswer ? std::optional<std::uint8_t>(0x69) : std::nullopt);
    EXPECT_EQ(link.Abilities().pageMode, c.pageTenths != 0);
    if (c.pageTenths != 0) {
      link.WritePage(0x0300, PageOf(7), WriteWait{});
      EXPECT_THROW(link.WritePage(0x0310, PageOf(7), WriteWait{}), DrelvanError);
      EXPECT_THROW(link.WritePage(0x0400, bytes(255, 0), WriteWait{}), DrelvanError);
      link.Deliver();
      EXPECT_EQ(link.Delivered(), 256);
    } else {
      EXPECT_THROW(link.WritePage(0x0000, PageOf(7), WriteWait{}), DrelvanError);
      EXPECT_THROW(link.QueueReadPage(0x0000), DrelvanError);
    }
    link.Release(ReleaseOrder::Program);
    link.Close();
    // The fake's own Hello apart, which it answers itself.
    ASSERT_GE(heard.size(), 1u);
    EXPECT_EQ(heard[0].command, static_cast<std::uint8_t>(Command::Enter));
    EXPECT_EQ(heard[0].payload, c.enter);
    if (c.pageTenths == 0) continue;
    ASSERT_GE(heard.size(), 3u);
    const bytes page = PageOf(7);
    for (std::uint8_t part = 0; part < 2; ++part) {
      const bridge::Frame& half = heard[1 + part];
      EXPECT_EQ(half.command, static_cast<std::uint8_t>(Command::PageWrite));
      bytes expected{0x03, part, static_cast<std::uint8_t>(c.pageTenths >> 8), static_cast<std::uint8_t>(c.pageTenths)};
      expected.insert(expected.end(), page.begin() + part * 128, page.begin() + (part + 1) * 128);
      EXPECT_EQ(half.payload, expected) << int{part};
    }
  }
}

TEST(BridgeFamily, TheBackendGivesTheLinkTheChipAndItsCrystal) {
  std::vector<bridge::Frame> heard;
  FakeBridge fake(HelloPayload(2, 2, 2, 64, 0x0F), [&](const bridge::Frame& frame) {
    heard.push_back(frame);
    if (frame.command == static_cast<std::uint8_t>(Command::PageWrite)) return bytes{Ok, 1};
    return bytes{Ok, 0x69};
  });
  const std::unique_ptr<Backend> backend = BridgeEntry().make("bridge:" + fake.Pty(), BackendSettings{});
  InterruptRequest interrupt;
  const std::unique_ptr<ProgrammerLink> link =
      backend->MakeLink(interrupt, LinkOptions{.crystalMhz = 12.0, .chip = &At89s52});
  EXPECT_STREQ(link->Chip().name, "89s52");
  EXPECT_TRUE(link->Abilities().pageMode);
  ASSERT_TRUE(link->Open()) << link->NotReadyReason();
  link->Enter(Entry::Erase);
  EXPECT_EQ(link->EnableAnswer(), 0x69);
  link->WritePage(0x1F00, PageOf(3), WriteWait{});
  link->Release(ReleaseOrder::Erase);
  link->Close();
  ASSERT_GE(heard.size(), 2u);
  // 8 crystal periods at 12 MHz and 10 %: 11.7 of the board's cycles, 12; the erase entry; the chip.
  EXPECT_EQ(heard[0].payload, (bytes{0, 12, 0, 2}));
  // The page's wait from the crystal: 256 x (64 / 12 MHz + 0.4 ms) = 103.77 ms, in tenths.
  EXPECT_EQ((bytes{heard[1].payload.begin(), heard[1].payload.begin() + 4}), (bytes{0x1F, 0, 0x04, 0x0E}));
}

// A host that has heard the board's hello, said its own and entered programming mode on the chip.
void EnterChip(FrameHost& host, std::uint8_t chip, bytes& answer) {
  ASSERT_TRUE(host.Opened());
  ASSERT_TRUE(host.HeardHello());
  host.Send(1, Command::Hello);
  const std::optional<bridge::Frame> hello = host.Answer(1);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->payload, (bytes{Ok, 2, 2, 2, 64, 0x0F}));
  host.Send(2, Command::Enter, {0, 160, 1, chip});
  const std::optional<bridge::Frame> entered = host.Answer(2);
  ASSERT_TRUE(entered);
  answer = entered->payload;
}

TEST(BridgeFrames, ProtocolTwosFramesAreBoundedAndTheFirstFormOfEnterAnsweredAsBefore) {
  EmulatedBoard board(At89s52);
  ASSERT_TRUE(board.Running());
  FrameHost host(board.Pty());
  bytes entered;
  EnterChip(host, 2, entered);
  // Programming Enable's last byte, 69 from the AT89S52.
  EXPECT_EQ(entered, (bytes{Ok, 0x69}));
  const auto half = [](std::uint8_t page, std::uint8_t part, std::uint16_t tenths) {
    bytes payload{page, part, static_cast<std::uint8_t>(tenths >> 8), static_cast<std::uint8_t>(tenths)};
    payload.resize(4 + 128, 0xFF);
    return payload;
  };
  struct Case {
    const char* what;
    Command command;
    bytes payload;
    std::uint8_t status;
    bytes whole = {};  // the whole answer, where it says more than its status
  };
  const bytes erasedHalf = [] { bytes b{Ok}; b.resize(1 + 128, 0xFF); return b; }();
  const Case cases[] = {
      {"a chip of number 4", Command::Enter, {0, 160, 1, 4}, BadArgument},
      {"a page's second half before its first", Command::PageWrite, half(0x00, 1, 1280), BadArgument},
      {"a page past 8 KB", Command::PageWrite, half(0x20, 0, 1280), BadArgument},
      {"a page's wait over a second", Command::PageWrite, half(0x00, 0, 10001), BadArgument},
      {"a page of part 2", Command::PageWrite, half(0x00, 2, 1280), BadArgument},
      {"a page short of its half", Command::PageWrite, bytes{0, 0, 5, 0, 1, 2}, BadLength},
      {"a page read's second half before its first", Command::PageRead, {0x01, 1}, BadArgument},
      {"a page read past 8 KB", Command::PageRead, {0x20, 0}, BadArgument},
      {"a signature at 0300", Command::Read, {2, 0x03, 0x00, 1}, BadArgument},
      {"two signature bytes in a frame", Command::Read, {2, 0x00, 0x00, 2}, BadArgument},
      {"the EEPROM, which the AT89S52 lacks", Command::Read, {1, 0x00, 0x00, 1}, BadArgument},
      {"an EEPROM write", Command::Write, {1, 0x00, 0x00, 1}, BadArgument},
      {"the signature written", Command::Write, {2, 0x00, 0x00, 1}, BadArgument},
      {"lock mode 1 (E0)", Command::Lock, {0xE0}, BadArgument},
      {"the S8252's lock byte", Command::Lock, {0x7F}, BadArgument},
      {"a write block of 65 bytes", Command::Write, [] { bytes b{0, 0, 0}; b.resize(3 + 65, 1); return b; }(), BadLength},
      // Inside, up to the ends.
      {"the signature's maker byte", Command::Read, {2, 0x00, 0x00, 1}, Ok, {Ok, 0x1E}},
      {"the signature's device byte", Command::Read, {2, 0x01, 0x00, 1}, Ok, {Ok, 0x52}},
      {"the signature's third byte", Command::Read, {2, 0x02, 0x00, 1}, Ok, {Ok, 0x06}},
      {"the older layout's device byte", Command::Read, {2, 0x00, 0x80, 1}, Ok},
      {"the lock bits", Command::Read, {3, 0x00, 0x00, 1}, Ok},
      {"a read of the last page", Command::PageRead, {0x1F, 0}, Ok, erasedHalf},
      {"its second half", Command::PageRead, {0x1F, 1}, Ok, erasedHalf},
      {"a page's wait of a second", Command::PageWrite, half(0x1F, 0, 10000), Ok},
  };
  std::uint8_t seq = 3;
  for (const Case& c : cases) {
    host.Send(seq, c.command, c.payload);
    const std::optional<bridge::Frame> answer = host.Answer(seq, std::chrono::seconds(10));
    ASSERT_TRUE(answer) << c.what;
    ASSERT_FALSE(answer->payload.empty()) << c.what;
    EXPECT_EQ(answer->payload[0], c.status) << c.what;
    if (!c.whole.empty()) {
      EXPECT_EQ(answer->payload, c.whole) << c.what;
    }
    ++seq;
  }
  // The protocol 1 form of Enter: the AT89S8252, answered with the status alone, as before.
  host.Send(seq, Command::Enter, {0, 160, 1});
  const std::optional<bridge::Frame> asBefore = host.Answer(seq);
  ASSERT_TRUE(asBefore);
  EXPECT_EQ(asBefore->payload, bytes{Ok});
  ++seq;
  host.Send(seq, Command::Leave, {1});
  ASSERT_TRUE(host.Answer(seq));
  board.Stop();
}

}  // namespace
}  // namespace drelvan::test

namespace drelvan::test {
namespace {

TEST(BridgeFrames, TheProtocol1BoardOfTheTestsKnowsNothingOfProtocol2) {
  EmulatedBoard board({}, DRELVAN_V1_FIRMWARE_ELF);
  ASSERT_TRUE(board.Running());
  FrameHost host(board.Pty());
  ASSERT_TRUE(host.Opened());
  ASSERT_TRUE(host.HeardHello());
  host.Send(1, Command::Hello);
  const std::optional<bridge::Frame> hello = host.Answer(1);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->payload, (bytes{Ok, 1, 2, 1, 64, 0x03}));
  struct Case {
    const char* what;
    Command command;
    bytes payload;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"Enter naming a chip", Command::Enter, {0, 160, 1, 2}, BadLength},
      {"Enter as protocol 1 has it", Command::Enter, {0, 160, 1}, Ok},
      // A short one: a page's half, 132 bytes, is longer than any frame protocol 1 reads at all.
      {"a page write", Command::PageWrite, {0, 0}, UnknownCommand},
      {"a page read", Command::PageRead, {0, 0}, UnknownCommand},
      {"a signature byte", Command::Read, {2, 0, 0, 1}, BadArgument},
  };
  std::uint8_t seq = 2;
  for (const Case& c : cases) {
    host.Send(seq, c.command, c.payload);
    const std::optional<bridge::Frame> answer = host.Answer(seq);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->payload, bytes{c.status}) << c.what;
    ++seq;
  }
  host.Send(seq, Command::Leave, {1});
  ASSERT_TRUE(host.Answer(seq));
  board.Stop();
}

}  // namespace
}  // namespace drelvan::test

namespace drelvan::test {
namespace {

TEST(BridgeFrames, APagesWaitIsHeldBeforeTheNextInstructionAndBeforeTheRelease) {
  // Answered at once, the page's frame leaves its write cycle running on the board: the chip's
  // model flags an instruction begun in it, or RST dropped in it.
  for (const Command next : {Command::Read, Command::Leave}) {
    EmulatedBoard board(At89s52);
    ASSERT_TRUE(board.Running());
    FrameHost host(board.Pty());
    bytes entered;
    EnterChip(host, 2, entered);
    for (std::uint8_t part = 0; part < 2; ++part) {
      // 128 ms, the wait without a crystal, over the model's 103.8 ms at 12 MHz.
      bytes half{0x05, part, 0x05, 0x00};
      half.resize(4 + 128, static_cast<std::uint8_t>(0x30 + part));
      host.Send(static_cast<std::uint8_t>(3 + part), Command::PageWrite, half);
    }
    const std::optional<bridge::Frame> written = host.Answer(4);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->payload, (bytes{Ok, 1}));
    if (next == Command::Read) {
      host.Send(5, Command::Read, {0, 0x05, 0xFF, 1});
      const std::optional<bridge::Frame> read = host.Answer(5);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->payload, (bytes{Ok, 0x31}));
      host.Send(6, Command::Leave, {1});
      ASSERT_TRUE(host.Answer(6));
    } else {
      host.Send(5, Command::Leave, {1});
      ASSERT_TRUE(host.Answer(5));
    }
    const std::string account = board.Stop();
    EXPECT_EQ(Figure(account, "violations"), 0) << account;
    EXPECT_EQ(Figure(account, "code-writes"), 256) << account;
  }
}

}  // namespace
}  // namespace drelvan::test
