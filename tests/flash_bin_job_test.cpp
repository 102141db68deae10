// The binary image job on the simulator.
#include <gtest/gtest.h>

#include <random>

#include "base/DrelvanError.h"
#include "jobs/FlashJobs.h"
#include "tests/support/HexRecords.h"
#include "tests/support/FlashRun.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the binary image job against a simulated chip and compares the listing, the chip's
// contents, the waits and the line changes with the image. A BinRun hands the image to FlashRun as
// file content, and the job is over once the object exists, so a test goes straight to its error,
// result and rig. A test that must prepare the port beforehand builds a SimRig and calls the job
// itself.
struct BinRun : FlashRun {
  explicit BinRun(const Bytes& image, const std::string& name = "image.bin")
      : FlashRun(&RunFlashBinJob, std::string(image.begin(), image.end()), name) {}
};

Bytes Random(std::size_t size) {
  // Seeded with the size, so the image is the same on every run and a failure can be repeated.
  std::mt19937 random(size);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(FlashBinJob, ListsSixteenBytesToALineFromTheTopRow) {
  struct Case {
    std::size_t size;
    std::size_t lines;
    std::string first, last;
  };
  // A new line begins as soon as the last is full, so 16 bytes also leave an empty 0010. From 1050
  // to 2000 there are 0xFB0 / 16 = 251 steps, hence 252 lines for 8192 bytes.
  const Case cases[] = {
      {0, 1, "0000 ", "0000 "},
      {1, 1, "0000  00", "0000  00"},
      {16, 2, Entries("0000 ", Counting(16)), "0010 "},
      {17, 2, Entries("0000 ", Counting(16)), "0010  10"},
      {4176, 1, "1050 ", "1050 "},  // 261 lines counted when 1050 begins: emptied
      {8192, 252, Entries("1050 ", Counting(16, 0x50)), "2000 "},
  };
  for (const Case& c : cases) {
    BinRun run(Counting(c.size));
    ASSERT_EQ(run.error, "") << c.size;
    const auto listing = Listing(run.rig.log);
    ASSERT_EQ(listing.size(), c.lines) << c.size;
    EXPECT_EQ(listing.front(), c.first) << c.size;
    EXPECT_EQ(listing.back(), c.last) << c.size;
    EXPECT_EQ(run.result.bytesWritten, c.size);
  }
}

TEST(FlashBinJob, ARandomFullImageLandsByteForByteAndTakesItsWaits) {
  const Bytes image = Random(8192);
  BinRun run(image);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(Bytes(run.rig.chip.Code().begin(), run.rig.chip.Code().end()), image);
  EXPECT_TRUE(run.rig.chip.Violations().empty());
  EXPECT_GE(run.waitedMs, 200.75 + 10.75 * 8192);
  const auto changes = run.rig.AcceptedChanges();
  EXPECT_EQ(changes[0], LineChange::SetDtr);
  EXPECT_EQ(changes[1], LineChange::StartBreak);
  EXPECT_EQ(std::vector<LineChange>(changes.end() - 3, changes.end()),
            (std::vector<LineChange>{LineChange::StopBreak, LineChange::ClearDtr, LineChange::ClearRts}));
}

TEST(FlashBinJob, AnImageLargerThanTheChipIsRefusedBeforeAnythingMoves) {
  // 70000 cut to 16 bits is 4464, which would fit the chip: the size has to be compared at full
  // width.
  for (const std::size_t size : {8193u, 8200u, 70000u}) {
    BinRun run(Bytes(size, 0x00));
    EXPECT_EQ(run.error, "image.bin is " + std::to_string(size) + " bytes; the chip holds 8192");
    EXPECT_TRUE(run.rig.AllEscapes().empty());
    EXPECT_EQ(run.rig.text.Rows(), std::vector<std::string>{""});
    // The image is all 00, so even one written byte would show against the erased FF.
    EXPECT_EQ(run.rig.chip.Code()[0], 0xFF);
  }
}

TEST(FlashBinJob, AnUnplugKeepsOnlyTheBytesThatWentOut) {
  SimRig rig;
  rig.Com2().failAfter = EntryChanges + ChangesPerInstruction + 17 * ChangesPerInstruction + 5;  // in the 18th byte
  FixedChooser chooser(WriteTempFile("unplug.bin", std::string(32, '\x11')));
  EXPECT_THROW(RunFlashBinJob(rig.com2, rig.log, chooser), DrelvanError);
  EXPECT_EQ(Listing(rig.log), (std::vector<std::string>{Entries("0000 ", Bytes(16, 0x11)), "0010  11"}));
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);
}

TEST(FlashBinJob, AStatusTextAfterTheJobReplacesTheSecondLine) {
  BinRun run(Counting(40));
  run.rig.log.ReplaceLine(1, "COM2 geöffnet");
  EXPECT_EQ(Listing(run.rig.log),
            (std::vector<std::string>{Entries("0000 ", Counting(16)), "COM2 geöffnet", Entries("0020 ", Counting(8, 32))}));
}

}  // namespace
}  // namespace drelvan::test
