// The re-flash that writes only what changed (--changed), on every back end with a simulated
// chip: what it reads, what it writes, what it refuses, and where a locked chip stops it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ChipTable.h"
#include "base/InterruptedError.h"
#include "cli/ChangedFlashRun.h"
#include "cli/CliOptions.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ChangedFlash.h"
#include "jobs/EepromJobs.h"
#include "jobs/WriteWorkflow.h"
#include "links/ftdi/FtdiLink.h"
#include "sim/InstructionDecoder.h"
#if !defined(_WIN32)
#include "tests/support/Command.h"
#endif
#include "tests/support/ErrorText.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/SimRig.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A chip on the end of one back end's link: the AT89S8252 or another, its model and the link
// made for it.
struct Bench {
  virtual ~Bench() = default;
  virtual ProgrammerLink& Link() = 0;
  virtual ChipModel& Chip() = 0;
  virtual ProgressLog& Log() = 0;
};
struct SerialBench : Bench {
  explicit SerialBench(const ChipDescription& chip) : link(rig.lines, PortChoice(2), true, BitPhaseMs, chip) {
    rig.chip = ChipModel(chip);
  }
  SimRig rig;
  BitBangLink link;
  ProgrammerLink& Link() override { return link; }
  ChipModel& Chip() override { return rig.chip; }
  ProgressLog& Log() override { return rig.log; }
};
struct FtdiBench : Bench {
  explicit FtdiBench(const ChipDescription& chip) : link(rig.pins, PortChoice(2), true, BitPhaseMs, false, chip) {
    rig.chip = ChipModel(chip);
  }
  FtdiRig rig;
  FtdiLink link;
  ProgrammerLink& Link() override { return link; }
  ChipModel& Chip() override { return rig.chip; }
  ProgressLog& Log() override { return rig.log; }
};
// The FT232R as --crystal 12 makes its link: one sample a phase, polled writes streamed.
struct FtdiStreamedBench : Bench {
  explicit FtdiStreamedBench(const ChipDescription& chip)
      : link(rig.pins, PortChoice(2), true, FtdiLinkPhaseMs(rig.stream, chip, 12.0), true, chip) {
    rig.chip = ChipModel(chip);
  }
  FtdiRig rig;
  FtdiLink link;
  ProgrammerLink& Link() override { return link; }
  ChipModel& Chip() override { return rig.chip; }
  ProgressLog& Log() override { return rig.log; }
};

struct BackEnd {
  const char* name;
  std::function<std::unique_ptr<Bench>(const ChipDescription&)> make;
};
const BackEnd BackEnds[] = {
    {"serial", [](const ChipDescription& chip) { return std::make_unique<SerialBench>(chip); }},
    {"ftdi", [](const ChipDescription& chip) { return std::make_unique<FtdiBench>(chip); }},
    {"ftdi streamed", [](const ChipDescription& chip) { return std::make_unique<FtdiStreamedBench>(chip); }},
};
// The chips whose byte write erases its byte; on the AT89S53 the file sits above 2000 (A13).
const struct {
  const ChipDescription* chip;
  std::uint16_t base;
} Chips[] = {{&At89s8252, 0x0000}, {&At89s53, 0x2800}};

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + 11) ^ (i >> 8));
  return bytes;
}

// Where the chip was sent each instruction of a kind, in order, as its own set reads them.
std::vector<std::size_t> Instructions(const ChipModel& chip, DecodedInstruction::Kind kind) {
  const auto decoder = MakeInstructionDecoder(chip.Description());
  std::vector<std::size_t> addresses;
  for (const ChipModel::Frame& frame : chip.Frames()) {
    const DecodedInstruction instruction = decoder->Decode(frame);
    if (instruction.kind == kind) addresses.push_back(instruction.address);
  }
  return addresses;
}
std::vector<std::size_t> CodeWrites(const ChipModel& chip) { return Instructions(chip, DecodedInstruction::Kind::WriteCode); }
std::vector<std::size_t> CodeReads(const ChipModel& chip) { return Instructions(chip, DecodedInstruction::Kind::ReadCode); }

// The file's bytes with these changed against the chip's old ones: a run of three, a byte whose
// MSB alone differs, one whose lowest bit alone differs, the file's last.
struct Case {
  Bytes old;  // the chip's code memory before
  AddressedBytes file;
  std::vector<std::size_t> changed;
};
Case FileWithChanges(const ChipDescription& chip, std::size_t size, std::uint16_t base) {
  Case c;
  c.old = Pattern(chip.codeSize);
  for (std::size_t i = 0; i < size; ++i) c.file.push_back({static_cast<std::uint16_t>(base + i), c.old[base + i]});
  const auto change = [&](std::size_t i, std::uint8_t value) {
    c.file[i].value = value;
    c.changed.push_back(base + i);
  };
  change(0x010, 0x00);
  change(0x011, 0xFF);
  change(0x012, 0x5A);
  change(0x100, static_cast<std::uint8_t>(c.file[0x100].value ^ 0x80));
  change(0x2FF, static_cast<std::uint8_t>(c.file[0x2FF].value ^ 0x01));
  change(size - 1, static_cast<std::uint8_t>(c.file[size - 1].value ^ 0x3C));
  for (const std::size_t at : c.changed) EXPECT_NE(c.file[at - base].value, c.old[at]);
  return c;
}

std::string Line(std::uint16_t address, const std::vector<std::uint8_t>& bytes) {
  std::string line = AddressToHex(address) + " ";
  for (const std::uint8_t byte : bytes) line += " " + ByteToHex(byte);
  return line;
}

TEST(ChangedFlash, WritesOnlyTheBytesThatDifferAndLeavesTheChipHoldingTheFileOnEveryBackEnd) {
  for (const auto& [chip, base] : Chips) {
    for (const BackEnd& backEnd : BackEnds) {
      SCOPED_TRACE(std::string(chip->name) + ", " + backEnd.name);
      const auto bench = backEnd.make(*chip);
      const Case c = FileWithChanges(*chip, 1024, base);
      bench->Chip().LoadCode(c.old);
      const ChangedFlashResult result = RunChangedFlashJob(bench->Link(), bench->Log(), c.file);

      EXPECT_EQ(result.compared, 1024u);
      EXPECT_EQ(result.written, c.changed.size());
      // One write instruction for each byte that differs, and none for the others.
      EXPECT_EQ(CodeWrites(bench->Chip()), c.changed);
      EXPECT_EQ(bench->Chip().CodeBytesWritten(), c.changed.size());
      Bytes expected = c.old;
      for (const AddressedByte& byte : c.file) expected[byte.address] = byte.value;
      EXPECT_EQ(Bytes(bench->Chip().Code().begin(), bench->Chip().Code().end()), expected);
      EXPECT_EQ(bench->Chip().Violations(), std::vector<std::string>{});
      // The listing is the bytes written, a line for each run of addresses.
      const auto at = [&](std::size_t i) { return c.file[i].value; };
      const auto address = [&](std::size_t i) { return static_cast<std::uint16_t>(base + i); };
      EXPECT_EQ(Listing(bench->Log()),
                (std::vector<std::string>{"", Line(address(0x010), {0x00, 0xFF, 0x5A}), Line(address(0x100), {at(0x100)}),
                                          Line(address(0x2FF), {at(0x2FF)}), Line(address(0x3FF), {at(0x3FF)})}));
      EXPECT_EQ(ChangedSummaryText(result), "wrote 6 of 1024 bytes; the other 1018 were already right");
    }
  }
}

TEST(ChangedFlash, ReadsOnlyTheFilesAddressesAndOnAChipThatHoldsTheFileWritesNothing) {
  for (const BackEnd& backEnd : BackEnds) {
    SCOPED_TRACE(backEnd.name);
    const auto bench = backEnd.make(At89s8252);
    const Bytes image = Pattern(8192);
    bench->Chip().LoadCode(image);
    // Two stretches with a gap between them, as a HEX file may name them.
    AddressedBytes file;
    for (std::uint16_t at = 0x0200; at < 0x0240; ++at) file.push_back({at, image[at]});
    for (std::uint16_t at = 0x1F00; at < 0x1F10; ++at) file.push_back({at, image[at]});
    const ChangedFlashResult result = RunChangedFlashJob(bench->Link(), bench->Log(), file);

    EXPECT_EQ(result.written, 0u);
    EXPECT_TRUE(CodeWrites(bench->Chip()).empty());
    std::vector<std::size_t> expected;
    for (const AddressedByte& byte : file) expected.push_back(byte.address);
    EXPECT_EQ(CodeReads(bench->Chip()), expected);
    EXPECT_EQ(ChangedSummaryText(result), "wrote 0 of 80 bytes: the chip already holds the file");
    EXPECT_EQ(bench->Chip().Violations(), std::vector<std::string>{});
  }
}

// A read that gave one value everywhere is said with the result: a file of FF on a chip locked
// against reading (LB2) finds nothing to write, and the front end must not let that pass as the
// chip holding the file. A chip that reads as it holds is not marked.
TEST(ChangedFlash, AReadOfOneValueEverywhereIsMarkedSoThatNothingWrittenIsNotTakenAsProof) {
  for (const BackEnd& backEnd : BackEnds) {
    SCOPED_TRACE(backEnd.name);
    const auto bench = backEnd.make(At89s8252);
    bench->Chip().LoadCode(Pattern(8192));
    AddressedBytes blank;
    for (std::uint16_t at = 0; at < 64; ++at) blank.push_back({at, 0xFF});
    EXPECT_FALSE(RunChangedFlashJob(bench->Link(), bench->Log(), blank).oneValue);  // the pattern read back

    RunLockJob(bench->Link(), 3);
    const ChangedFlashResult locked = RunChangedFlashJob(bench->Link(), bench->Log(), blank);
    EXPECT_EQ(locked.written, 0u);
    EXPECT_EQ(locked.oneValue, std::optional<std::uint8_t>(0xFF));
  }
}

// A chip with its lock bits programmed takes no write, and in serial mode nothing tells that
// before a write: the job stops after the first, naming it, and writes no other byte.
TEST(ChangedFlash, ALockedChipStopsTheJobAfterItsFirstWriteWithTheReason) {
  const struct {
    int mode;
    const char* what;
  } locks[] = {{2, "LB1: writes refused, reads answered"}, {3, "LB1 and LB2: reads answer FF too"}};
  for (const auto& [chip, base] : Chips) {
    for (const BackEnd& backEnd : BackEnds) {
      for (const auto& lock : locks) {
        SCOPED_TRACE(std::string(chip->name) + ", " + backEnd.name + ", " + lock.what);
        const auto bench = backEnd.make(*chip);
        const Case c = FileWithChanges(*chip, 1024, base);
        bench->Chip().LoadCode(c.old);
        RunLockJob(bench->Link(), lock.mode);
        ASSERT_EQ(bench->Chip().LockMode(), lock.mode);

        const std::string error = ErrorText([&] { RunChangedFlashJob(bench->Link(), bench->Log(), c.file); });
        // With LB2 every byte reads FF, so the first that differs is the file's first that is not FF.
        std::uint16_t first = static_cast<std::uint16_t>(base + 0x010);
        if (lock.mode == 3) {
          std::size_t i = 0;
          while (c.file[i].value == 0xFF) ++i;
          first = c.file[i].address;
        }
        EXPECT_EQ(error.rfind("the chip did not take the byte at " + AddressToHex(first) +
                                  "; lock bits may be programmed; erase first (", 0), 0u) << error;
        // Only the first byte was written (the link may have tried it again), and nothing took.
        const std::vector<std::size_t> writes = CodeWrites(bench->Chip());
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(std::set<std::size_t>(writes.begin(), writes.end()), std::set<std::size_t>{first});
        EXPECT_EQ(Bytes(bench->Chip().Code().begin(), bench->Chip().Code().end()), c.old);
        EXPECT_LE(Listing(bench->Log()).size(), 1u) << "nothing listed as written";
      }
    }
  }
}

// Refused before the link is opened: a chip whose byte write does not erase its byte, a link that
// cannot read the chip.
TEST(ChangedFlash, IsRefusedBeforeThePortOpensOnAChipThatNeedsAnEraseOrWithoutMiso) {
  const AddressedBytes file{{0, 0x12}, {1, 0x34}};
  for (const ChipDescription* chip : {&At89s51, &At89s52}) {
    SimRig rig;
    BitBangLink link(rig.lines, PortChoice(2), true, BitPhaseMs, *chip);
    const std::string name = chip == &At89s51 ? "AT89S51" : "AT89S52";
    EXPECT_EQ(ErrorText([&] { RunChangedFlashJob(link, rig.log, file); }),
              "the " + name + " cannot be re-flashed byte by byte: its byte write does not erase the byte first, and "
              "its datasheet asks for a chip erase before the code is written again (flash it with --erase instead)");
    EXPECT_TRUE(rig.Opened().empty());
  }
  for (const ChipDescription* chip : {&At89s8252, &At89s53}) EXPECT_FALSE(ChangedFlashRefusal(*chip)) << chip->name;

  SimRig rig;
  BitBangLink noMiso(rig.lines, PortChoice(2), false);
  EXPECT_NE(ErrorText([&] { RunChangedFlashJob(noMiso, rig.log, file); }).find("needs its MISO"), std::string::npos);
  EXPECT_TRUE(rig.Opened().empty());
}

// A byte that does not verify (a cell that keeps its old value) ends the job with the verify's
// text, after the first byte took.
TEST(ChangedFlash, AWrittenByteThatDoesNotVerifyFailsTheJobNamingIt) {
  SimRig rig;
  const Case c = FileWithChanges(At89s8252, 1024, 0);
  rig.chip.LoadCode(c.old);
  rig.chip.MakeStuck(0x100);
  const std::string error = ErrorText([&] { RunChangedFlashJob(rig.com2, rig.log, c.file); });
  // The serial link's poll reads the byte back whole and writes it again before giving up.
  EXPECT_NE(error.find("0100"), std::string::npos) << error;
  // Nothing after it went out.
  const std::vector<std::size_t> writes = CodeWrites(rig.chip);
  EXPECT_EQ(std::set<std::size_t>(writes.begin(), writes.end()), (std::set<std::size_t>{0x010, 0x011, 0x012, 0x100}));
}

TEST(ChangedFlash, StopsOnAnInterruptAfterAWrittenByteSayingHowFarItCame) {
  SimRig rig;
  const Case c = FileWithChanges(At89s8252, 1024, 0);
  rig.chip.LoadCode(c.old);
  struct StopAfter : ChangedFlashReport, JobObserver {
    InterruptRequest* interrupt = nullptr;
    JobObserver* Begins(ChangedStep step, std::size_t) override { return step == ChangedStep::Write ? this : nullptr; }
    void ByteListed(std::size_t done, std::size_t) override {
      if (done == 2) interrupt->Request();
    }
  } report;
  report.interrupt = &rig.com2.Interrupt();
  std::string error;
  try {
    RunChangedFlashJob(rig.com2, rig.log, c.file, &report);
  } catch (const InterruptedError& interrupted) {
    error = interrupted.what();
  }
  EXPECT_EQ(error, "interrupted after 2 of the 6 bytes that differ; the last written was at 0011");
  EXPECT_EQ(CodeWrites(rig.chip), (std::vector<std::size_t>{0x010, 0x011}));
  EXPECT_EQ(Listing(rig.log), (std::vector<std::string>{"", "0010  00 FF"}));
}

// How --changed goes with the jobs and the other options on the command line.
TEST(ChangedFlashOptions, GoesWithTheFlashJobsAndMisoAndIsRefusedWithEraseOrAChipThatNeedsIt) {
  using cli::ParseCommandLine;
  using cli::UsageError;
  const auto refusal = [](const std::vector<std::string>& args) {
    try {
      ParseCommandLine(args);
    } catch (const UsageError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  const std::vector<std::string> sim{"--port", "sim", "--miso", "cts", "--changed"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = sim;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  EXPECT_EQ(refusal(with({"flash-hex", "a.hex"})), "");
  EXPECT_EQ(refusal(with({"flash-bin", "a.bin"})), "");
  EXPECT_EQ(refusal(with({"--poll", "--verify", "flash-hex", "a.hex"})), "");
  EXPECT_EQ(refusal(with({"eeprom-write", "a.bin"})), "--changed goes with flash-hex or flash-bin, not eeprom-write");
  EXPECT_EQ(refusal(with({"erase"})), "--changed goes with flash-hex or flash-bin, not erase");
  EXPECT_EQ(refusal(with({"--erase", "flash-hex", "a.hex"})),
            "--changed writes only the bytes that differ from the chip's, --erase clears the chip and writes every "
            "byte: give one");
  EXPECT_EQ(refusal({"--port", "sim", "--changed", "flash-hex", "a.hex"}),
            "--changed reads the chip first to find the bytes that differ: it needs the chip's MISO wired to CTS "
            "(--miso cts)");
  // --crystal has every other write verified; --changed verifies what it writes and read the rest.
  EXPECT_FALSE(ParseCommandLine(with({"--crystal", "12", "flash-hex", "a.hex"})).chip.verify);
  EXPECT_TRUE(ParseCommandLine(with({"--crystal", "12", "--verify", "flash-hex", "a.hex"})).chip.verify);

  // The chip the run is for, as --chip names it.
  cli::CliOptions options = ParseCommandLine(with({"flash-hex", "a.hex"}));
  options.target = &At89s52;
  try {
    cli::CheckChangedOptions(options);
    ADD_FAILURE() << "the AT89S52 was not refused";
  } catch (const UsageError& error) {
    EXPECT_EQ(std::string(error.what()), "--changed: " + *ChangedFlashRefusal(At89s52));
  }
  options.target = &At89s53;
  EXPECT_NO_THROW(cli::CheckChangedOptions(options));
}

#if !defined(_WIN32)
// The command line as a user runs it: the listing on stdout, the summary on stderr, the chip
// left holding the file. (The child process's helpers are POSIX ones.)
TEST(ChangedFlashOptions, TheCommandLineListsTheBytesWrittenAndSaysHowManyWereAlreadyRight) {
  Bytes image = Pattern(300);
  Bytes before = image;
  before.resize(8192, 0xFF);
  before[7] ^= 0x40;
  before[8] ^= 0x01;
  before[299] ^= 0xFF;
  const std::string file = WriteTempFile("changed.bin", std::string(image.begin(), image.end()));
  const std::string in = WriteTempFile("before.bin", std::string(before.begin(), before.end()));
  const std::string out = TempFolder() + "/after.bin";
  const CommandRun run = RunCommand(CommandLine(DRELVAN_CLI, {"--port", "sim", "--fast", "--miso", "cts", "--image-in", in,
                                                              "--image-out", out, "--changed", "flash-bin", file}));
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, Line(7, {image[7], image[8]}) + "\n" + Line(299, {image[299]}) + "\n");
  EXPECT_NE(run.err.find("wrote 3 of 300 bytes; the other 297 were already right\nverified 3 bytes written\n"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("sim: 3 bytes written"), std::string::npos) << run.err;
  Bytes after = before;
  std::copy(image.begin(), image.end(), after.begin());
  const std::string written = ReadAll(out);
  EXPECT_EQ(Bytes(written.begin(), written.end()), after);
}
#endif

}  // namespace
}  // namespace drelvan::test
