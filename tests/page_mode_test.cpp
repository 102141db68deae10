// Page mode on the pin back ends (the serial path and the FT232R) against the simulated chips:
// the AT89S51/52 take code a page an instruction, the pages the file touches whole and no other,
// each waited out for 256 byte write cycles; the reads and verifies read whole pages; the
// AT89S8252 and AT89S53, which have no page mode, keep their byte instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ChipTable.h"
#include "base/InterruptedError.h"
#include "jobs/ByteWriter.h"
#include "jobs/CodePages.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bitbang/BitBang.h"
#include "tests/support/ChipFamilyRigs.h"
#include "tests/support/ErrorText.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

// A job's way in on a named AT89S51/52 with MISO: Programming Enable and the three signature
// reads that prove the chip before anything is written, four bytes each; and a page
// instruction's 2 + 256, as rising clock edges.
constexpr std::size_t SignatureReads = 3;
constexpr std::size_t EnableEdges = (1 + SignatureReads) * 32;
constexpr std::size_t PageEdges = 258 * 8;

// A page-mode link that hands its answers back in shares of its own choosing, never a whole page
// at once, as a programmer that reads back in batches of another size may.
class ChoppedAnswersLink : public ForwardingLink {
 public:
  ChoppedAnswersLink(ProgrammerLink& link, std::size_t share) : ForwardingLink(link), share_(share) {}
  std::vector<std::uint8_t> TakeAnswers(Answers which) override {
    const std::vector<std::uint8_t> more = link_.TakeAnswers(Answers::All);
    held_.insert(held_.end(), more.begin(), more.end());
    const std::size_t n = which == Answers::All ? held_.size() : std::min(share_, held_.size());
    std::vector<std::uint8_t> given(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    return given;
  }

 private:
  std::size_t share_;
  std::vector<std::uint8_t> held_;
};

HexProgram Program(const std::vector<std::string>& records, const ChipDescription& chip) {
  std::vector<std::string> lines = records;
  lines.push_back(EndRecord);
  return ParseIntelHex(Lines(lines), "test.hex", AreaOf(chip, Memory::Code));
}

// What an erased chip holds once the program is in it.
std::vector<std::uint8_t> ImageOf(const HexProgram& program, std::size_t size) {
  std::vector<std::uint8_t> image(size, 0xFF);
  for (const HexRecord& record : program.records) {
    std::copy(record.data.begin(), record.data.end(), image.begin() + record.address);
  }
  return image;
}

// Pages 0, 1 and 3 of the chip, page 0 from two records out of order with another page's between
// them, page 1 in part, page 3 whole; page 2 untouched.
std::vector<std::string> ScatteredRecords() {
  std::vector<std::string> records = {DataRecord(0x0000, Counting(16, 0x10)), DataRecord(0x0120, Counting(8, 0x80)),
                                      DataRecord(0x0010, Counting(16, 0x40))};
  for (int i = 0; i < 16; ++i) records.push_back(DataRecord(static_cast<std::uint16_t>(0x0300 + i * 16), Counting(16, static_cast<std::uint8_t>(i))));
  return records;
}

template <class Rig>
class PageModeTest : public ::testing::Test {};

using Rigs = ::testing::Types<SerialChipRig, FtdiChipRig>;
class RigNames {
 public:
  template <class Rig>
  static std::string GetName(int) {
    return std::is_same_v<Rig, SerialChipRig> ? "Serial" : "Ft232r";
  }
};
TYPED_TEST_SUITE(PageModeTest, Rigs, RigNames);

TYPED_TEST(PageModeTest, AFlashSendsEachPageTheFileTouchesWholeAndNoOther) {
  TypeParam rig(At89s52);
  const HexProgram program = Program(ScatteredRecords(), At89s52);
  const FlashResult result = RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{});

  EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
  EXPECT_EQ(rig.chip.Code(), ImageOf(program, 8192));
  EXPECT_EQ(result.bytesWritten, 296u);
  EXPECT_EQ(result.bytesSent, 296u);
  // Programming Enable and the signature, then one page instruction for each page touched, each
  // written once.
  ASSERT_EQ(rig.chip.Frames().size(), 1 + SignatureReads + 3);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint8_t high = std::vector<std::uint8_t>{0x00, 0x01, 0x03}[i];
    EXPECT_EQ(rig.chip.Frames()[1 + SignatureReads + i][0], 0x50);
    EXPECT_EQ(rig.chip.Frames()[1 + SignatureReads + i][1], high);
  }
  EXPECT_EQ(rig.chip.PagesWritten(), 3u);
  EXPECT_EQ(rig.chip.CodeBytesWritten(), 3u * 256);
  // Page 1, as it went out: its header, the file's eight bytes at 20-27, FF everywhere else.
  std::vector<std::uint8_t> page1 = {0x50, 0x01};
  for (std::size_t at = 0; at < 256; ++at) page1.push_back(at >= 0x20 && at < 0x28 ? static_cast<std::uint8_t>(0x80 + at - 0x20) : 0xFF);
  EXPECT_EQ(rig.tap.Bytes(EnableEdges + PageEdges, 258), page1);
  EXPECT_EQ(rig.tap.Edges().size(), EnableEdges + 3 * PageEdges);  // and nothing else
}

TYPED_TEST(PageModeTest, TheListingIsTheOneAByteAtATimeFlashShows) {
  const HexProgram program = Program(ScatteredRecords(), At89s52);
  TypeParam paged(At89s52);
  RunFlashHexJob(paged.link, paged.log, program, nullptr, FlashOptions{});
  TypeParam bytes(At89s52);
  BytesOnlyLink byteLink(bytes.link);
  RunFlashHexJob(byteLink, bytes.log, program, nullptr, FlashOptions{});

  EXPECT_EQ(bytes.chip.PagesWritten(), 0u);
  EXPECT_EQ(bytes.chip.CodeBytesWritten(), 296u);
  EXPECT_EQ(Listing(paged.log), Listing(bytes.log));
  EXPECT_EQ(paged.chip.Code(), bytes.chip.Code());
  EXPECT_TRUE(bytes.chip.Violations().empty());
}

TYPED_TEST(PageModeTest, AFlashBinSendsItsLastPagePaddedWithFF) {
  TypeParam rig(At89s52);
  const std::vector<std::uint8_t> image = Counting(300, 3);
  RunFlashBinJob(rig.link, rig.log, image, nullptr, FlashOptions{});
  EXPECT_TRUE(rig.chip.Violations().empty());
  EXPECT_EQ(rig.chip.PagesWritten(), 2u);
  std::vector<std::uint8_t> expected(8192, 0xFF);
  std::copy(image.begin(), image.end(), expected.begin());
  EXPECT_EQ(rig.chip.Code(), expected);
  const std::vector<std::uint8_t> page1 = rig.tap.Bytes(EnableEdges + PageEdges + 16, 256);
  EXPECT_TRUE(std::all_of(page1.begin() + 44, page1.end(), [](std::uint8_t b) { return b == 0xFF; }));

  // Flash bin's further wait is for bytes: a page has its own.
  TypeParam bytes(At89s52);
  BytesOnlyLink byteLink(bytes.link);
  RunFlashBinJob(byteLink, bytes.log, image, nullptr, FlashOptions{});
  EXPECT_EQ(Listing(rig.log), Listing(bytes.log));
}

TYPED_TEST(PageModeTest, AnErasedChipIsSentNoPageOfOnlyFF) {
  TypeParam rig(At89s52);
  const HexProgram program =
      Program({DataRecord(0x0000, std::vector<std::uint8_t>(16, 0xFF)), DataRecord(0x0100, Counting(16, 1))}, At89s52);
  const FlashResult result = RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{.skipErased = true});
  EXPECT_EQ(rig.chip.PagesWritten(), 1u);
  EXPECT_EQ(rig.chip.Frames().back()[1], 0x01);
  EXPECT_EQ(result.bytesWritten, 32u);
  EXPECT_EQ(result.bytesSent, 16u);
  EXPECT_EQ(rig.chip.Code(), ImageOf(program, 8192));
}

// A byte the file gives twice (records that overlap and agree) is counted as a byte at a time
// counts it: the summary's "sent N of M" says no FF where the file has none.
TYPED_TEST(PageModeTest, AByteGivenTwiceIsCountedAsByteModeCountsIt) {
  TypeParam rig(At89s52);
  const HexProgram program =
      Program({DataRecord(0x0010, {0x01, 0x02, 0x03, 0x04}), DataRecord(0x0012, {0x03, 0x04, 0x05})}, At89s52);
  const FlashResult result = RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{.skipErased = true});
  EXPECT_EQ(result.bytesWritten, 7u);
  EXPECT_EQ(result.bytesSent, 7u);
  EXPECT_EQ(rig.chip.PagesWritten(), 1u);
}

TYPED_TEST(PageModeTest, TheVerifyAndTheReadReadWholePages) {
  TypeParam rig(At89s52);
  const HexProgram program = Program(ScatteredRecords(), At89s52);
  RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{});
  const AddressedBytes file = ProgramBytes(program);

  const VerifyResult passed = RunVerifyJob(rig.link, AreaOf(At89s52, Memory::Code), file);
  EXPECT_TRUE(passed.Passed());
  EXPECT_EQ(passed.compared, file.size());
  EXPECT_EQ(rig.chip.PagesRead(), 3u);

  const std::vector<std::uint8_t> read = RunReadJob(rig.link, AreaOf(At89s52, Memory::Code));
  EXPECT_EQ(read, rig.chip.Code());
  EXPECT_EQ(rig.chip.PagesRead(), 3u + 32);

  // A byte that did not take is found where it is, among the file's bytes only.
  TypeParam stuck(At89s52);
  stuck.chip.MakeStuck(0x0125);
  RunFlashHexJob(stuck.link, stuck.log, program, nullptr, FlashOptions{});
  const VerifyResult failed = RunVerifyJob(stuck.link, AreaOf(At89s52, Memory::Code), file);
  EXPECT_EQ(failed.mismatches, 1u);
  ASSERT_EQ(failed.first.size(), 1u);
  EXPECT_EQ(failed.first[0].address, 0x0125);
  EXPECT_EQ(failed.first[0].chip, 0xFF);
  EXPECT_EQ(failed.first[0].file, 0x85);
  EXPECT_TRUE(rig.chip.Violations().empty());
  EXPECT_TRUE(stuck.chip.Violations().empty());
}

// The gap from a page's last rising clock edge, where the chip begins to write it, to the next
// rising edge: never shorter than 256 byte write cycles at the crystal, or the fixed 256 x 0.5 ms
// without one. (An upper bound is the benchmark's.)
TYPED_TEST(PageModeTest, TheWaitAfterAPageIsNeverShorterThan256ByteCycles) {
  const std::optional<double> crystals[] = {std::nullopt, 3.0, 12.0, 33.0};
  for (const std::optional<double> crystal : crystals) {
    SCOPED_TRACE(crystal ? std::to_string(*crystal) + " MHz" : std::string("no crystal given"));
    TypeParam rig(At89s52, crystal);
    const HexProgram program = Program({DataRecord(0x0000, Counting(4)), DataRecord(0x0100, Counting(4))}, At89s52);
    RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{});
    const double leastMs = crystal ? 256 * (64 / (*crystal * 1e3) + 0.4) : 128.0;
    const auto& edges = rig.tap.Edges();
    ASSERT_EQ(edges.size(), EnableEdges + 2 * PageEdges);
    const std::size_t last = EnableEdges + PageEdges - 1;
    EXPECT_GE(static_cast<double>(edges[last + 1].ns - edges[last].ns) / 1e6, leastMs);
    EXPECT_EQ(rig.chip.Code()[0x0103], 3);
    // Nor after the last page: reset stays high for its cycle (the model flags a drop inside one).
    EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
  }
}

TYPED_TEST(PageModeTest, OnlyChipsWithPageModeGetPages) {
  const struct {
    const ChipDescription* chip;
    bool pages;
  } cases[] = {{&At89s8252, false}, {&At89s51, true}, {&At89s52, true}, {&At89s53, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chip->name);
    TypeParam rig(*c.chip);
    EXPECT_EQ(rig.link.Abilities().pageMode, c.pages);
    EXPECT_EQ(MovesPages(rig.link, Memory::Code), c.pages);
    if (!c.pages) {
      EXPECT_EQ(ErrorText([&] { rig.link.WritePage(0, std::vector<std::uint8_t>(256, 0), {}); }),
                "COM2: this programmer has no page mode");
    }
    const HexProgram program = Program({DataRecord(0x0000, Counting(16)), DataRecord(0x0F00, Counting(16, 7))}, *c.chip);
    RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{});
    EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
    EXPECT_EQ(rig.chip.PagesWritten(), c.pages ? 2u : 0u);
    EXPECT_EQ(rig.chip.CodeBytesWritten(), c.pages ? 512u : 32u);
    EXPECT_TRUE(RunVerifyJob(rig.link, AreaOf(*c.chip, Memory::Code), ProgramBytes(program)).Passed());
    EXPECT_EQ(rig.chip.PagesRead(), c.pages ? 2u : 0u);
  }
}

// The AT89S51's high address byte carries A11..A8: its last page is 0F.
TYPED_TEST(PageModeTest, TheAt89s51TakesItsWholeFourKilobytesInSixteenPages) {
  TypeParam rig(At89s51);
  std::vector<std::string> records;
  for (int i = 0; i < 256; ++i) records.push_back(DataRecord(static_cast<std::uint16_t>(i * 16), Counting(16, static_cast<std::uint8_t>(i * 5))));
  const HexProgram program = Program(records, At89s51);
  RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{});
  EXPECT_EQ(rig.chip.PagesWritten(), 16u);
  EXPECT_EQ(rig.chip.Frames().back()[1], 0x0F);
  EXPECT_EQ(rig.chip.Code(), ImageOf(program, 4096));
  EXPECT_TRUE(RunVerifyJob(rig.link, AreaOf(At89s51, Memory::Code), ProgramBytes(program)).Passed());
  EXPECT_EQ(RunReadJob(rig.link, AreaOf(At89s51, Memory::Code)), rig.chip.Code());
  EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
}

// On the FT232R a page is one stretch of the stream: from its first rising edge to its last, the
// chip sees each edge three phases after the one before, four and a sample between two bytes,
// with no stand of the adapter for a round trip anywhere inside the page.
TEST(PageMode, OnTheFt232rAPageIsOneStretchOfTheStreamAtTheLinksPhase) {
  for (const std::optional<double> crystal : {std::optional<double>(), std::optional<double>(12.0)}) {
    SCOPED_TRACE(crystal ? "--crystal 12" : "no crystal");
    FtdiChipRig rig(At89s52, crystal);
    std::vector<std::string> records;
    for (int i = 0; i < 64; ++i) records.push_back(DataRecord(static_cast<std::uint16_t>(i * 16), Counting(16, static_cast<std::uint8_t>(i))));
    const HexProgram program = Program(records, At89s52);
    RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{.poll = true});
    const double phaseNs = rig.link.PhaseMs() * 1e6;
    const double sampleNs = rig.stream.StepMs() * 1e6;
    EXPECT_EQ(phaseNs, crystal ? 2500 : 10000);
    const auto& edges = rig.tap.Edges();
    ASSERT_EQ(edges.size(), EnableEdges + 4 * PageEdges);
    for (std::size_t page = 0; page < 4; ++page) {
      double longest = 0;
      const std::size_t first = EnableEdges + page * PageEdges;
      for (std::size_t at = first + 1; at < first + PageEdges; ++at) {
        const auto gap = static_cast<double>(edges[at].ns - edges[at - 1].ns);
        EXPECT_GE(gap, 3 * phaseNs - 1);
        longest = std::max(longest, gap);
      }
      EXPECT_LE(longest, 4 * phaseNs + sampleNs + 1) << "page " << page;
    }
    EXPECT_TRUE(rig.chip.Violations().empty());
  }
}

TEST(PageMode, TheReadAndTheVerifyTakeAnswersInAnyShareOfAPage) {
  for (const std::size_t share : {1u, 100u, 255u, 257u, 700u}) {
    SCOPED_TRACE(share);
    SerialChipRig rig(At89s52);
    const HexProgram program = Program(ScatteredRecords(), At89s52);
    RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{});
    ChoppedAnswersLink chopped(rig.link, share);
    const VerifyResult result = RunVerifyJob(chopped, AreaOf(At89s52, Memory::Code), ProgramBytes(program));
    EXPECT_TRUE(result.Passed());
    EXPECT_EQ(result.compared, 296u);
    EXPECT_EQ(RunReadJob(chopped, AreaOf(At89s52, Memory::Code)), rig.chip.Code());
  }
}

// An adapter pulled in the middle of a page: the job ends with the connection lost, and the
// listing holds the bytes of the page before it, every one of them, and none of the page cut short.
TEST(PageMode, AnUnplugInAPageListsThePagesBeforeItWhole) {
  SerialChipRig rig(At89s52);
  std::vector<std::string> records;
  for (int i = 0; i < 32; ++i) records.push_back(DataRecord(static_cast<std::uint16_t>(i * 16), Counting(16, static_cast<std::uint8_t>(i))));
  const HexProgram program = Program(records, At89s52);
  rig.platform.Port("COM2").failAfter = 2 + 100 + 258 * 25 + 100 * 25;
  EXPECT_EQ(ErrorText([&] { RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{}); }),
            "COM2: connection lost (the simulated adapter was unplugged)");
  const std::vector<std::string> listing = Listing(rig.log);
  ASSERT_EQ(listing.size(), 18u);  // the emptied line 0, page 0's sixteen records, page 1's first address
  EXPECT_EQ(listing[16], "00F0  0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E");
  EXPECT_EQ(listing[17], "0100 ");
  EXPECT_EQ(rig.chip.PagesWritten(), 1u);
}

// Stopped while a page goes out, the flash ends once that page and its wait are done: reset
// never drops inside the page or its write cycle.
TEST(PageMode, AnInterruptStopsAFlashAfterThePageAndItsWait) {
  SerialChipRig rig(At89s52);
  std::vector<std::string> records;
  for (int i = 0; i < 48; ++i) records.push_back(DataRecord(static_cast<std::uint16_t>(i * 16), Counting(16, static_cast<std::uint8_t>(i))));
  const HexProgram program = Program(records, At89s52);
  // Two lines and Programming Enable's 100 changes, a page's 258 bytes of 25, and half the next.
  rig.InterruptAfter(2 + 100 + 258 * 25 + 129 * 25);
  EXPECT_THROW(RunFlashHexJob(rig.link, rig.log, program, nullptr, FlashOptions{}), InterruptedError);
  EXPECT_EQ(rig.chip.PagesWritten(), 2u);
  EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
  const std::vector<std::uint8_t> image = ImageOf(program, 8192);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 512, rig.chip.Code().begin()));
  EXPECT_EQ(rig.chip.Code()[512], 0xFF);
}

}  // namespace
}  // namespace drelvan::test
