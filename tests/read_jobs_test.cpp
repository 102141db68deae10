// Reading the chip back, verifying, the EEPROM and the lock bits, on the simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/AddressedBytes.h"
#include "jobs/EepromJobs.h"
#include "jobs/FileInput.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/IntelHexWriter.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadCheck.h"
#include "jobs/ReadJobs.h"
#include "jobs/ReplacementFile.h"
#include "tests/support/ErrorText.h"
#include "tests/support/HexRecords.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/PseudoTerminal.h"
#endif

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + seed) ^ (i >> 8));
  return bytes;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ReadJob, ReadsBackWhatTheFlashJobWroteAndEntersAndLeavesAsItDoes) {
  SimRig rig;
  const std::string hex = DRELVAN_SOURCE_DIR "/examples/blink/blink.hex";
  FixedChooser chooser(hex);
  RunFlashHexJob(rig.com2, rig.log, chooser);
  const auto flashed = rig.AcceptedChanges();
  rig.platform.ClearCalls();

  const Bytes read = RunReadJob(rig.com2, AreaOf(At89s8252, Memory::Code));
  EXPECT_EQ(read, Bytes(rig.chip.Code().begin(), rig.chip.Code().end()));
  for (const AddressedByte& byte : ReadHexFileBytes(hex, AreaOf(At89s8252, Memory::Code))) {
    EXPECT_EQ(read[byte.address], byte.value);
  }
  EXPECT_EQ(rig.chip.ReadsAnswered(), 8192u);
  EXPECT_TRUE(rig.chip.Violations().empty());
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);

  // The same entry (RTS, DTR, Programming Enable) and release (break, DTR, RTS) as flash-hex.
  const auto changes = rig.AcceptedChanges();
  const std::size_t head = EntryChanges + ChangesPerInstruction;
  EXPECT_EQ(std::vector<LineChange>(changes.begin(), changes.begin() + head),
            std::vector<LineChange>(flashed.begin(), flashed.begin() + head));
  EXPECT_EQ(std::vector<LineChange>(changes.end() - ReleaseChanges, changes.end()), Changes("1 r c"));
}

TEST(ReadJob, ReadsTheWholeEepromAndStopsWhenTheConnectionIsLost) {
  SimRig rig;
  rig.chip.LoadData(Pattern(2048, 5));
  EXPECT_EQ(RunReadJob(rig.com2, AreaOf(At89s8252, Memory::Data)), Pattern(2048, 5));

  SimRig unplugged;
  unplugged.Com2().failAfter = EntryChanges + ChangesPerInstruction + 10 * (50 + 16) + 3;
  EXPECT_EQ(ErrorText([&] { RunReadJob(unplugged.com2, AreaOf(At89s8252, Memory::Code)); }),
            "COM2: connection lost (the simulated adapter was unplugged)");
  EXPECT_EQ(unplugged.platform.OpenHandles(), 0u);
}

TEST(VerifyJob, ComparesEveryByteOfTheFile) {
  const Bytes chip = Pattern(8192, 1);
  const auto flipped = [&](std::uint16_t at) { return AddressedByte{at, static_cast<std::uint8_t>(~chip[at])}; };
  struct Case {
    const char* name;
    AddressedBytes file;
    std::size_t mismatches;
    std::vector<std::uint16_t> firstAt;
  };
  const AddressedBytes same = FromAddressZero(Bytes(chip.begin(), chip.begin() + 300));
  AddressedBytes three = same;
  for (const std::uint16_t at : {7, 100, 299}) three[at] = flipped(at);
  AddressedBytes forty;
  for (std::uint16_t at = 0; at < 40; ++at) forty.push_back(flipped(at));
  const Case cases[] = {
      {"equal", same, 0, {}},
      {"three bytes differ", three, 3, {7, 100, 299}},
      {"sparse", {{0x0010, chip[0x10]}, flipped(0x0800), {0x1FFF, chip[0x1FFF]}}, 1, {0x0800}},
      {"forty differ, ten kept", forty, 40, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SimRig rig;
    rig.chip.LoadCode(chip);
    const VerifyResult result = RunVerifyJob(rig.com2, AreaOf(At89s8252, Memory::Code), c.file);
    EXPECT_EQ(result.compared, c.file.size()) << c.name;
    EXPECT_EQ(result.mismatches, c.mismatches) << c.name;
    EXPECT_EQ(result.Passed(), c.mismatches == 0) << c.name;
    std::vector<std::uint16_t> at;
    for (const Mismatch& m : result.first) {
      at.push_back(m.address);
      EXPECT_EQ(m.chip, chip[m.address]) << c.name;
      EXPECT_EQ(m.file, static_cast<std::uint8_t>(~chip[m.address])) << c.name;
    }
    EXPECT_EQ(at, c.firstAt) << c.name;
    EXPECT_FALSE(result.oneValue) << c.name;
    EXPECT_EQ(rig.chip.ReadsAnswered(), c.file.size()) << c.name;
  }
}

TEST(VerifyJob, OneValueEverywhereNamesItsLikelyCausesAfterTheMismatches) {
  SimRig rig;
  rig.Com2().cts = nullptr;  // MISO not wired: CTS reads as not asserted
  const AddressedBytes file = FromAddressZero(Pattern(1024, 3));
  const VerifyResult result = RunVerifyJob(rig.com2, AreaOf(At89s8252, Memory::Code), file);
  ASSERT_TRUE(result.oneValue);
  EXPECT_EQ(*result.oneValue, 0x00);
  EXPECT_GT(result.mismatches, 1000u);
  const std::string text = VerifyFailureText(result);
  EXPECT_EQ(text.rfind(std::to_string(result.mismatches) + " of 1024 bytes differ from the file", 0), 0u) << text;
  const std::size_t more = text.find("\n  and " + std::to_string(result.mismatches - MismatchesKept) + " more\n");
  const std::size_t hint = text.find("read back 00 at all 1024 addresses");
  ASSERT_NE(more, std::string::npos) << text;
  EXPECT_GT(hint, more) << text;
  EXPECT_NE(text.find("MISO not wired to CTS", hint), std::string::npos) << text;

  // A blank chip reads FF everywhere too: a warning names it among the causes.
  SimRig blank;
  const Bytes read = RunReadJob(blank.com2, AreaOf(At89s8252, Memory::Code));
  ASSERT_EQ(OneValue(read), std::optional<std::uint8_t>(0xFF));
  const std::string warning = OneValueWarning(0xFF, read.size());
  EXPECT_NE(warning.find("all 8192 bytes read back as FF"), std::string::npos) << warning;
  EXPECT_NE(warning.find("a blank chip reads so"), std::string::npos) << warning;
  EXPECT_FALSE(OneValue({0x12}));
  EXPECT_FALSE(OneValue({0x12, 0x12, 0x13}));
}

TEST(VerifyJob, TheFailureTextListsAddressChipAndFileByte) {
  VerifyResult result;
  result.compared = 1024;
  result.mismatches = 12;
  for (std::uint16_t i = 0; i < MismatchesKept; ++i) result.first.push_back({static_cast<std::uint16_t>(0x10 + i), 0xFF, static_cast<std::uint8_t>(i)});
  const std::string text = VerifyFailureText(result);
  EXPECT_EQ(text.substr(0, text.find('\n')), "12 of 1024 bytes differ from the file (address: chip, file)");
  EXPECT_NE(text.find("\n  0010: FF, 00\n  0011: FF, 01\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), "  and 2 more");
  EXPECT_EQ(VerifiedText(1024), "verified 1024 bytes");
}

TEST(IntelHexWriter, WritesRecordsThatTheReaderReadsBackToTheSameBytes) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{2048}, std::size_t{8192}}) {
    const Bytes bytes = Pattern(size, 9);
    const std::string text = IntelHexText(bytes);
    AddressedBytes back;
    for (const HexRecord& record : ParseIntelHex(text, "written.hex", AreaOf(At89s8252, Memory::Code)).records) {
      EXPECT_LE(record.data.size(), 16u);
      for (std::size_t i = 0; i < record.data.size(); ++i) {
        back.push_back({static_cast<std::uint16_t>(record.address + i), record.data[i]});
      }
    }
    EXPECT_EQ(back, FromAddressZero(bytes)) << size;
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
  }
  EXPECT_EQ(IntelHexText({0x02, 0x00, 0x30}), ":03000000020030CB\r\n:00000001FF\r\n");
}

// The names in a folder, to see that nothing was left beside a file.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(folder))) {
    names.push_back(Utf8Name(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacementFile, AppearsWholeOnCommitAndNotAtAllOtherwise) {
  const std::string folder = TempFolder() + "/replaced";
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/out.hex";
  { std::ofstream(path) << "old content"; }
  // Someone else's file of the name an older build used for its temporary one.
  { std::ofstream(path + ".partial") << "not ours"; }
  {
    ReplacementFile file(path);
    EXPECT_EQ(FolderNames(folder).size(), 3u);  // the temporary file has a name of its own
    // Not committed: as when the read failed.
  }
  EXPECT_EQ(ReadAll(path), "old content");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"out.hex", "out.hex.partial"}));
  {
    ReplacementFile file(path);
    file.Commit("new content");
  }
  EXPECT_EQ(ReadAll(path), "new content");
  EXPECT_EQ(ReadAll(path + ".partial"), "not ours");
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{"out.hex", "out.hex.partial"}));
  // A name that is not ASCII travels as UTF-8, also on Windows.
  const std::string foreign = TempFolder() + "/gr\xC3\xBC\xC3\x9F.hex";
  {
    ReplacementFile file(foreign);
    file.Commit("gr\xC3\xBC\xC3\x9F");
  }
  EXPECT_EQ(ReadAll(foreign), "gr\xC3\xBC\xC3\x9F");
  EXPECT_FALSE(std::filesystem::exists(Utf8Path(foreign + ".partial")));
  EXPECT_NE(ErrorText([] { ReplacementFile file("/nonexistent-folder/x.hex"); }).find("cannot write /nonexistent-folder/x.hex"),
            std::string::npos);
  EXPECT_EQ(ErrorText([] { ReplacementFile file(TempFolder()); }), "cannot write " + TempFolder() + ": it is a directory");
}

#if !defined(_WIN32)
// What a name stands for is what gets the content: the file a link points to (the link stays),
// a FIFO's reader, a device; and a device that takes no more is an error, not a success.
TEST(ReplacementFile, WritesWhatTheNameStandsFor) {
  const std::string folder = TempFolder() + "/targets";
  std::filesystem::create_directory(folder);
  const std::string real = folder + "/real.bin", link = folder + "/link.bin", chain = folder + "/chain.bin";
  { std::ofstream(real) << "old"; }
  std::filesystem::permissions(real, std::filesystem::perms(0640));
  std::filesystem::create_symlink("real.bin", link);
  std::filesystem::create_symlink(link, chain);
  {
    ReplacementFile file(chain);
    file.Commit("new");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(chain));
  EXPECT_EQ(ReadAll(real), "new");
  EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640));
  // A link whose file is not there yet: the file appears where it points.
  const std::string dangling = folder + "/dangling.bin";
  std::filesystem::create_symlink("later.bin", dangling);
  {
    ReplacementFile file(dangling);
    file.Commit("later");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(ReadAll(folder + "/later.bin"), "later");
  EXPECT_EQ(FolderNames(folder),
            (std::vector<std::string>{"chain.bin", "dangling.bin", "later.bin", "link.bin", "real.bin"}));

  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string heard;
  std::thread reader([&] { heard = ReadAll(fifo); });
  {
    ReplacementFile file(fifo);
    file.Commit("through the pipe");
  }
  reader.join();
  EXPECT_EQ(heard, "through the pipe");
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);

  // A terminal is a device: written straight. (A device that fails, /dev/full, is tried by the
  // command line's suite as a user without rights in /dev.)
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.Path().empty());
  {
    ReplacementFile file(terminal.Path());
    file.Commit("tty");
  }
  char got[8] = {};
  EXPECT_EQ(::read(terminal.Master(), got, sizeof got), 3);
  EXPECT_EQ(std::string(got), "tty");
}
#endif

TEST(EepromFiles, AreBoundToTwoKilobytesAndReadStrictly) {
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // empty: accepted
    std::size_t bytes;
  };
  const Case cases[] = {
      {"full.bin", std::string(2048, '\x11'), "", 2048},
      {"long.bin", std::string(2049, '\x11'), "long.bin is 2049 bytes; the EEPROM holds 2048", 0},
      {"edge.hex", Lines({DataRecord(0x07F0, Counting(16)), EndRecord}), "", 16},
      {"beyond.HEX", Lines({DataRecord(0x07F8, Counting(16)), EndRecord}),
       "beyond.HEX, line 1: the record's bytes 07F8-0807 reach beyond the chip's 2 KB EEPROM (0000-07FF)", 0},
      {"beyond.ihx", Lines({DataRecord(0x0800, {0x01}), EndRecord}),
       "beyond.ihx, line 1: the record's bytes 0800-0800 reach beyond the chip's 2 KB EEPROM (0000-07FF)", 0},
      {"checksum.hex", ":0100000001FF\r\n:00000001FF\r\n", "checksum.hex, line 1: the checksum is FF; the record's bytes need FE", 0},
      {"text.txt", ":00000001FF\r\n", "", 13},  // not a hex name: an image of its bytes
  };
  for (const Case& c : cases) {
    const std::string path = WriteTempFile(c.name, c.content);
    AddressedBytes bytes;
    EXPECT_EQ(ErrorText([&] { bytes = ReadEitherFileBytes(path, AreaOf(At89s8252, Memory::Data)); }),
              c.error) << c.name;
    EXPECT_EQ(bytes.size(), c.bytes) << c.name;
  }
}

TEST(EepromWriteJob, WritesListsAndReadsBack) {
  SimRig rig;
  const AddressedBytes bytes{{0x0000, 0x01}, {0x0001, 0x02}, {0x000F, 0x0F}, {0x0010, 0x10}, {0x07FF, 0xFF}};
  for (const bool poll : {false, true}) {
    rig.chip.LoadData(Bytes(2048, 0x00));
    const FlashResult result = RunEepromWriteJob(rig.com2, rig.log, bytes, {.poll = poll});
    EXPECT_EQ(result.bytesWritten, 5u);
    EXPECT_EQ(Listing(rig.log), (std::vector<std::string>{"0000  01 02", "000F  0F", "0010  10", "07FF  FF"}));
    EXPECT_EQ(rig.chip.Data()[0x000F], 0x0F);
    EXPECT_EQ(rig.chip.Data()[0x07FF], 0xFF);
    EXPECT_EQ(rig.chip.Data()[0x0002], 0x00);
    const VerifyResult verify = RunVerifyJob(rig.com2, AreaOf(At89s8252, Memory::Data), bytes);
    EXPECT_TRUE(verify.Passed());
    EXPECT_EQ(verify.compared, 5u);
    EXPECT_TRUE(rig.chip.Violations().empty());
  }
  EXPECT_EQ(rig.chip.DataBytesWritten(), 10u);
  EXPECT_EQ(rig.chip.CodeBytesWritten(), 0u);
}

TEST(LockJob, ProgramsTheModesBitsAndOnlyAnEraseClearsThem) {
  for (const int mode : {2, 3, 4}) {
    SimRig rig;
    RunLockJob(rig.com2, mode);
    ASSERT_EQ(rig.chip.Frames().size(), 2u);
    EXPECT_EQ(rig.chip.Frames()[1], (Instruction{0xAC, LockBitsByte(mode), 0x00}));
    EXPECT_EQ(rig.chip.LockMode(), mode);
    EXPECT_TRUE(rig.chip.Violations().empty());
    // The flash no longer takes a byte, and verify sees it.
    FixedChooser chooser(WriteTempFile("locked.bin", "\x12"));
    RunFlashBinJob(rig.com2, rig.log, chooser);
    EXPECT_EQ(rig.chip.Code()[0], 0xFF);
    EXPECT_FALSE(RunVerifyJob(rig.com2, AreaOf(At89s8252, Memory::Code), {{0x0000, 0x12}}).Passed());
  }
  SimRig rig;
  EXPECT_NE(ErrorText([&] { RunLockJob(rig.com2, 1); }).find("lock mode 1 does not exist"),
            std::string::npos);
  EXPECT_TRUE(rig.platform.Calls().empty());
}

}  // namespace
}  // namespace drelvan::test
