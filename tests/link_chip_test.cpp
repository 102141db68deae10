// The jobs take every figure of the chip from the link they run on (ProgrammerLink::Chip), not
// from the AT89S8252's: a chip of other sizes, lock modes and waits gets its own bounds, texts
// and waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/ImageReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "protocol/SlowWriteText.h"
#include "tests/support/ErrorText.h"
#include "tests/support/ForwardingLink.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

// The AT89S8252's instructions and ways in, with every other figure changed.
constexpr ChipDescription OtherChip = [] {
  ChipDescription chip = At89s8252;
  chip.name = "other";
  chip.codeSize = 4096;
  chip.eepromSize = 1024;
  chip.firstLockMode = 2;
  chip.lastLockMode = 3;
  chip.byteWriteMs = 7;
  chip.pollLimitMs = 6;
  chip.chipEraseWaitMs = 150;
  return chip;
}();

// A link that says it drives another chip, and passes everything else on.
class OtherChipLink : public ForwardingLink {
 public:
  OtherChipLink(ProgrammerLink& link, const ChipDescription& chip) : ForwardingLink(link), chip_(chip) {}
  const ChipDescription& Chip() const override { return chip_; }

 private:
  const ChipDescription& chip_;
};

// The bench with the other chip on COM2, and a link that says so.
struct OtherRig {
  SimRig rig;
  OtherChipLink link{rig.com2, OtherChip};
  OtherRig() { rig.chip = ChipModel(OtherChip); }
  // How long work took on the virtual clock.
  template <class Work>
  double Took(Work work) {
    const double start = rig.lines.ElapsedMs();
    work();
    return rig.lines.ElapsedMs() - start;
  }
};

TEST(LinkChip, TheLockJobTakesItsModesAndItsWaitFromTheLinksChip) {
  OtherRig other;
  EXPECT_EQ(ErrorText([&] { RunLockJob(other.link, 4); }), "lock mode 4 does not exist; the modes that lock are 2 and 3");
  EXPECT_TRUE(other.rig.chip.Frames().empty());  // refused before a line moved

  SimRig at89s8252;
  double plain = 0;
  const double took = other.Took([&] { RunLockJob(other.link, 3); });
  {
    const double start = at89s8252.lines.ElapsedMs();
    RunLockJob(at89s8252.com2, 3);
    plain = at89s8252.lines.ElapsedMs() - start;
  }
  EXPECT_EQ(other.rig.chip.LockMode(), 3);
  EXPECT_GE(took - plain, OtherChip.byteWriteMs - At89s8252.byteWriteMs - 1e-9);
  EXPECT_TRUE(other.rig.chip.Violations().empty());
}

TEST(LinkChip, TheEraseWaitsTheLinksChipsEraseWait) {
  OtherRig other;
  SimRig at89s8252;
  const double took = other.Took([&] { RunEraseJob(other.link); });
  const double start = at89s8252.lines.ElapsedMs();
  RunEraseJob(at89s8252.com2);
  const double plain = at89s8252.lines.ElapsedMs() - start;
  EXPECT_EQ(other.rig.chip.ChipErases(), 1u);
  EXPECT_GE(took - plain, OtherChip.chipEraseWaitMs - At89s8252.chipEraseWaitMs - 1e-9);
}

// The flash jobs read the file they are handed for the link's chip, before a line moves.
TEST(LinkChip, TheFlashJobsReadTheirFilesForTheLinksChipsCodeMemory) {
  struct Case {
    const char* name;
    std::string content;
    bool hex;
    std::string error;
  };
  const Case cases[] = {
      {"past.hex", Lines({DataRecord(0x0FFF, {0x01, 0x02}), EndRecord}), true,
       "past.hex, line 1: the record's bytes 0FFF-1000 reach beyond the chip's 4 KB code memory (0000-0FFF)"},
      {"past.bin", std::string(4097, '\x01'), false, "past.bin is 4097 bytes; the chip holds 4096"},
      {"fits.hex", Lines({DataRecord(0x0FFF, {0x01}), EndRecord}), true, ""},
      {"fits.bin", std::string(4096, '\x01'), false, ""},
  };
  for (const Case& c : cases) {
    OtherRig other;
    FixedChooser chooser(WriteTempFile(c.name, c.content));
    const std::string error = ErrorText([&] {
      if (c.hex) {
        RunFlashHexJob(other.link, other.rig.log, chooser);
      } else {
        RunFlashBinJob(other.link, other.rig.log, chooser);
      }
    });
    EXPECT_EQ(error, c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(other.rig.chip.Code()[0x0FFF], 0x01) << c.name;
    } else {
      EXPECT_TRUE(other.rig.chip.Frames().empty()) << c.name;
    }
  }
}

// Every read of the chip's whole array is as long as the chip's description makes it.
TEST(LinkChip, AReadOfTheLinksChipsAreaReadsAllOfItAndNoMore) {
  OtherRig other;
  std::vector<std::uint8_t> data(1024);
  for (std::size_t at = 0; at < data.size(); ++at) data[at] = static_cast<std::uint8_t>(at * 7);
  other.rig.chip.LoadData(data);
  EXPECT_EQ(RunReadJob(other.link, AreaOf(other.link.Chip(), Memory::Data)), data);
  EXPECT_EQ(other.rig.chip.ReadsAnswered(), 1024u);
}

// What the messages say of a chip's figures comes from its description.
TEST(LinkChip, TheTextsOfAFileForAWholeAreaAndOfASlowWriteSayTheChipsFigures) {
  const std::string path = WriteTempFile("half.bin", std::string(512, '\0'));
  EXPECT_EQ(ErrorText([&] { ReadWholeAreaFile(path, AreaOf(OtherChip, Memory::Data), "--eeprom-in", "EEPROM"); }),
            "half.bin is 512 bytes; --eeprom-in takes the chip's whole 1024-byte EEPROM");
  EXPECT_EQ(ReadWholeAreaFile(WriteTempFile("whole.bin", std::string(4096, '\x02')), AreaOf(OtherChip, Memory::Code),
                              "--image-in", "memory"),
            std::vector<std::uint8_t>(4096, 0x02));

  const WriteOutcome stuck = Ended(WriteOutcome::End::StillBusy, 30);
  EXPECT_EQ(SlowWriteText(OtherChip, Memory::Code, 0x0123, 0x3C, stuck),
            "DATA polling: the write of 3C to 0123 had not ended after 6 ms; still running after 26 ms, when reset was "
            "let go (a byte that does not take, or a chip far slower than that, whose byte is then undefined)");
  EXPECT_EQ(SlowWriteText(At89s8252, Memory::Code, 0x0123, 0x3C, stuck),
            "DATA polling: the write of 3C to 0123 had not ended after 5 ms; still running after 25 ms, when reset was "
            "let go (a byte that does not take, or a chip far slower than that, whose byte is then undefined)");
}

}  // namespace
}  // namespace drelvan::test
