// The Intel HEX job on the simulator: listing, chip contents, waits, and its ways of failing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "base/DrelvanError.h"
#include "jobs/FlashJobs.h"
#include "tests/support/HexRecords.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FlashRun.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct HexRun : FlashRun {
  explicit HexRun(const std::string& content, const std::string& name = "job.hex")
      : FlashRun(&RunFlashHexJob, content, name) {}
};

std::vector<std::string> Records16(std::size_t count) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(DataRecord(static_cast<std::uint16_t>(i * 16), Counting(16, static_cast<std::uint8_t>(i))));
  }
  lines.push_back(EndRecord);
  return lines;
}

TEST(FlashHexJob, ListsEveryRecordAsTheProgrammerDoes) {
  const std::string three = Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}), DataRecord(0x0003, {0x12, 0x34}), EndRecord});
  const std::vector<std::string> threeListing{"", "0000  02 00 30", "0003  12 34", "0000 "};
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> listing;  // empty: check only the first and last lines below
    std::string first, last;
  };
  std::vector<Case> cases{
      {"three records", three, threeListing, "", ""},
      {"CR alone", Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}), DataRecord(0x0003, {0x12, 0x34}), EndRecord}, "\r"),
       threeListing, "", ""},
      {"LF alone", Lines({DataRecord(0x0000, {0x02, 0x00, 0x30}), DataRecord(0x0003, {0x12, 0x34}), EndRecord}, "\n"),
       threeListing, "", ""},
      {"Ctrl-Z after the end", three + "\x1A", threeListing, "", ""},
      {"18 bytes", Lines({DataRecord(0x0100, Counting(18)), EndRecord}),
       {"", Entries("0100 ", Counting(16)), Entries("     ", {0x10, 0x11}), "0000 "}, "", ""},
      {"40 bytes", Lines({DataRecord(0x0100, Counting(40)), EndRecord}),
       {"", Entries("0100 ", Counting(16)), Entries("     ", Counting(24, 16)), "0000 "}, "", ""},
      {"empty data record", Lines({DataRecord(0x0040, {}), DataRecord(0x0041, {0xAB}), EndRecord}),
       {"", "0040 ", "0041  AB", "0000 "}, "", ""},
      {"address records of zero", Lines({Record(0, 0x04, {0, 0}), DataRecord(0x0001, {0x1a}), EndRecord}),
       {"", "0001  1A", "0000 "}, "", ""},
      {"260 records", Lines(Records16(260)), {"0000 "}, "", ""},
      {"261 records", Lines(Records16(261)), {Entries("1040 ", Counting(16, 4)), "0000 "}, "", ""},
  };
  // The 260th record of 16 bytes is still listed on the log's 261st line.
  {
    HexRun run(Lines(Records16(259)));
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.rig.log.LineCount(), 261u);
    EXPECT_EQ(run.rig.log.ReadLine(259), Entries("1020 ", Counting(16, 2)));
    EXPECT_EQ(run.rig.log.ReadLine(260), "0000 ");
  }
  for (const Case& c : cases) {
    HexRun run(c.file);
    ASSERT_EQ(run.error, "") << c.name;
    EXPECT_EQ(Listing(run.rig.log), c.listing) << c.name;
    EXPECT_TRUE(run.rig.chip.Violations().empty()) << c.name;
    EXPECT_EQ(run.rig.chip.CodeBytesWritten(), run.result.bytesWritten) << c.name;
  }
}

// Reading ends at the end-of-file record, not at the first record without data bytes: ending
// there would drop every later record and leave the chip half-programmed without a word.
TEST(FlashHexJob, ARecordWithoutBytesMidFileIsListedAndTheRecordsAfterItAreWritten) {
  HexRun run(Lines({DataRecord(0x0010, {0x01}), DataRecord(0x0020, {}), DataRecord(0x0030, {0x02}), EndRecord}));
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(Listing(run.rig.log), (std::vector<std::string>{"", "0010  01", "0020 ", "0030  02", "0000 "}));
  EXPECT_EQ(run.rig.chip.CodeBytesWritten(), 2u);
  EXPECT_EQ(run.rig.chip.Code()[0x0030], 0x02);
}

TEST(FlashHexJob, WritesEachByteThenListsItAndTakesItsWaits) {
  HexRun run(Lines({DataRecord(0x0005, {0x12, 0x34}), DataRecord(0x0000, {0x02, 0x00, 0x30}), EndRecord}));
  ASSERT_EQ(run.error, "");
  const auto& code = run.rig.chip.Code();
  EXPECT_EQ(Bytes(code.begin(), code.begin() + 8), (Bytes{0x02, 0x00, 0x30, 0xFF, 0xFF, 0x12, 0x34, 0xFF}));
  // Write Code Memory in file order, after Programming Enable.
  const auto& frames = run.rig.chip.Frames();
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[0], (Instruction{0xAC, 0x53, 0x00}));
  EXPECT_EQ(frames[1], (Instruction{0x02, 0x05, 0x12}));
  EXPECT_EQ(frames[3], (Instruction{0x02, 0x00, 0x02}));
  EXPECT_GE(run.waitedMs, 200.75 + 5 * 5.75);
  // Entry: RTS, then DTR; release: break, DTR, RTS.
  const auto changes = run.rig.AcceptedChanges();
  EXPECT_EQ(changes[0], LineChange::SetRts);
  EXPECT_EQ(changes[1], LineChange::SetDtr);
  EXPECT_EQ(std::vector<LineChange>(changes.end() - 3, changes.end()),
            (std::vector<LineChange>{LineChange::StopBreak, LineChange::ClearDtr, LineChange::ClearRts}));
  EXPECT_EQ(run.rig.Com2().lines, LineLevels{});
  EXPECT_EQ(run.rig.platform.OpenHandles(), 0u);
}

TEST(FlashHexJob, AMalformedFileMovesNoLineWritesNothingAndLeavesTheLog) {
  const std::string files[] = {
      Lines({DataRecord(0, {1}), "garbage", EndRecord}),
      Lines({DataRecord(0x1FFF, {1, 2}), EndRecord}),
      Lines({DataRecord(0, {1})}),
      std::string("\x1A") + EndRecord,
      Lines({Record(0, 0x04, {0, 1}), DataRecord(0, {1}), EndRecord}),
  };
  for (const auto& file : files) {
    HexRun run(file, "blink.hex");
    EXPECT_TRUE(std::regex_search(run.error, std::regex("^blink\\.hex, line [0-9]+: "))) << run.error;
    EXPECT_TRUE(run.rig.AllEscapes().empty());
    EXPECT_EQ(run.rig.chip.Frames().size(), 0u);
    EXPECT_EQ(run.rig.text.Rows(), std::vector<std::string>{""});
    EXPECT_EQ(run.rig.platform.OpenHandles(), 0u);
  }
}

TEST(FlashHexJob, StopsBeforeTheDialogWhenThePortCannotBeOpened) {
  SimRig rig;
  rig.Com2().state = PortState::Busy;
  rig.log.AddLine("kept");
  FixedChooser chooser(WriteTempFile("never.hex", Lines({DataRecord(0, {1}), EndRecord})));
  EXPECT_EQ(ErrorText([&] { RunFlashHexJob(rig.com2, rig.log, chooser); }),
            "COM2 not ready: another program holds the simulated port");
  EXPECT_EQ(rig.text.Rows(), (std::vector<std::string>{"kept", ""}));
  EXPECT_TRUE(rig.AllEscapes().empty());
}

TEST(FlashHexJob, ACancelledDialogOpensAndClosesThePortAndNothingElse) {
  SimRig rig;
  rig.log.AddLine("kept");
  FixedChooser cancel(std::nullopt);
  const FlashResult result = RunFlashHexJob(rig.com2, rig.log, cancel);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(rig.AllEscapes().empty());
  EXPECT_EQ(rig.text.Rows(), (std::vector<std::string>{"kept", ""}));
  EXPECT_EQ(rig.platform.Calls().back().kind, PlatformCall::Kind::Close);
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);
}

TEST(FlashHexJob, AnUnplugStopsAfterTheCurrentByteAndKeepsTheListingOfWrittenBytes) {
  SimRig rig;
  // Entry and Programming Enable, then two whole bytes and part of the third.
  rig.Com2().failAfter = EntryChanges + ChangesPerInstruction + 2 * ChangesPerInstruction + 10;
  FixedChooser chooser(WriteTempFile("unplug.hex", Lines({DataRecord(0x0010, {1, 2, 3, 4}), EndRecord})));
  EXPECT_EQ(ErrorText([&] { RunFlashHexJob(rig.com2, rig.log, chooser); }),
            "COM2: connection lost (the simulated adapter was unplugged)");
  EXPECT_EQ(Listing(rig.log), (std::vector<std::string>{"", "0010  01 02"}));
  const auto escapes = rig.AllEscapes();
  // The third byte runs out, then the release.
  ASSERT_EQ(escapes.size(), EntryChanges + ChangesPerInstruction + 3 * ChangesPerInstruction + ReleaseChanges);
  EXPECT_EQ(std::vector<LineChange>(escapes.end() - 3, escapes.end()),
            (std::vector<LineChange>{LineChange::StopBreak, LineChange::ClearDtr, LineChange::ClearRts}));
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);
}

std::string SourceFile(const std::string& relative) { return std::string(DRELVAN_SOURCE_DIR) + "/" + relative; }

// The image srec_cat makes of a HEX file, filled with FF to 8 KB; empty when srec_cat is missing.
Bytes SrecImage(const std::string& hex) {
#if defined(_WIN32)
  (void)hex;
  return {};
#else
  const std::string command = "srec_cat '" + hex + "' -intel -fill 0xFF 0x0000 0x2000 -o - -binary 2>/dev/null";
  Bytes image;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    int c;
    while ((c = std::fgetc(pipe)) != EOF) image.push_back(static_cast<std::uint8_t>(c));
    pclose(pipe);
  }
  return image;
#endif
}

TEST(FlashHexJob, BlinkLandsInTheChipAsSrecordReadsIt) {
  for (const char* file : {"examples/blink/blink.hex", "examples/blink/blink.ihx"}) {
    const Bytes expected = SrecImage(SourceFile(file));
    if (expected.empty()) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    ASSERT_EQ(expected.size(), 8192u);
    SimRig rig;
    FixedChooser chooser(SourceFile(file));
    RunFlashHexJob(rig.com2, rig.log, chooser);
    EXPECT_EQ(Bytes(rig.chip.Code().begin(), rig.chip.Code().end()), expected) << file;
    EXPECT_TRUE(rig.chip.Violations().empty());
  }
}

}  // namespace
}  // namespace drelvan::test
