// The Intel HEX reader: what it accepts and how it names what is wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/DrelvanError.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "tests/support/ErrorText.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

std::string ErrorOf(const std::string& text) {
  const std::string error = ErrorText([&] { ParseIntelHex(text, "blink.hex", AreaOf(At89s8252, Memory::Code)); });
  return error.empty() ? "(accepted)" : error;
}

TEST(IntelHexReader, RejectsMalformedFilesNamingTheLineAndTheFault) {
  const std::string good = DataRecord(0x0000, {0x02, 0x00, 0x30});
  std::string badChecksum = good;
  badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
  struct Case {
    std::string text;
    const char* pattern;
  };
  const Case cases[] = {
      {Lines({"0300000002003099", EndRecord}), "line 1: a record must start with ':', found '0'"},
      {Lines({" " + good, EndRecord}), "line 1: a record must start with ':', found a blank"},
      {Lines({":0300000002G03099", EndRecord}), "line 1: 'G' in column 12 is not a hexadecimal digit"},
      {Lines({":0300000002 03099", EndRecord}), "line 1: a blank in column 12 is not a hexadecimal digit"},
      {Lines({good, ":00000001"}), "line 2: the record is 9 characters long; the shortest record has 11"},
      {Lines({":030000000230C9", EndRecord}), "line 1: the record is 15 characters long; a byte count of 03 needs 17"},
      {Lines({":04000000020030C9", EndRecord}), "line 1: the record is 17 characters long; a byte count of 04 needs 19"},
      {Lines({badChecksum, EndRecord}), "line 1: the checksum is C0; the record's bytes need CB"},
      {Lines({good, Record(0, 0x06, {}), EndRecord}), "line 2: record type 06 is not an Intel HEX record type"},
      {Lines({Record(0, 0x04, {0x00, 0x01}), good, EndRecord}),
       "line 1: the extended linear address 0001 lies beyond the chip's 8 KB code memory"},
      {Lines({Record(0, 0x02, {0x10, 0x00}), good, EndRecord}),
       "line 1: the extended segment address 1000 lies beyond the chip's 8 KB code memory"},
      // A segment inside the chip moves the records after it: one from 1FF0 reaches past 1FFF.
      {Lines({Record(0, 0x02, {0x01, 0xFF}), DataRecord(0x0000, Counting(16)), DataRecord(0x0008, Counting(16)), EndRecord}),
       "line 3: the record's bytes 1FF8-2007 reach beyond the chip's 8 KB code memory"},
      {Lines({Record(0, 0x04, {0x00}), EndRecord}), "line 1: an extended linear address record carries 2 data bytes, this one 1"},
      {Lines({DataRecord(0x1FF8, Counting(16)), EndRecord}),
       "line 1: the record's bytes 1FF8-2007 reach beyond the chip's 8 KB code memory"},
      {Lines({DataRecord(0xE000, {0x01}), EndRecord}), "line 1: the record's bytes E000-E000 reach beyond"},
      {Lines({DataRecord(0xFFFF, {0x01, 0x02}), EndRecord}), "line 1: the record's bytes FFFF-10000 reach beyond"},
      {Lines({DataRecord(0x2000, {}), EndRecord}), "line 1: address 2000 lies beyond"},
      {Lines({good, "", DataRecord(0x0001, {0x00, 0x31}), EndRecord}), "line 3: byte 0002 is 31 here but 30 in line 1"},
      {Lines({good}), "line 2: the file ends without an end-of-file record"},
      {good + "\r\n" + "\x1A" + EndRecord + "\r\n", "line 2: the file ends without an end-of-file record"},
      {"", "line 1: the file ends without an end-of-file record"},
      {Lines({good, Record(0, 0x01, {0x00})}), "line 2: the end-of-file record carries 1 data bytes"},
      {Lines({good, std::string(600, 'A')}), "line 2: a record must start with ':', found 'A'"},
      {Lines({good, ":" + std::string(600, '0')}), "line 2: the line is 601 characters long; no record is longer than 521"},
      {std::string("\0\0\0", 3), "line 1: a record must start with ':', found the byte 00"},
      {"\xFF\xFE:", "line 1: a record must start with ':', found the byte FF"},
  };
  for (const Case& c : cases) {
    const std::string message = ErrorOf(c.text);
    EXPECT_TRUE(std::regex_search(message, std::regex(std::string("^blink\\.hex, ") + c.pattern)))
        << "got: " << message << "\nwanted: " << c.pattern;
  }
}

TEST(IntelHexReader, AcceptsAnyLineEndBlankLinesTrailingBlanksAndLowerCase) {
  const std::string records[] = {DataRecord(0x0000, {0x02, 0x00, 0x30}), DataRecord(0x0003, {0x1A, 0x34})};
  std::string lower = records[1];
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* end : {"\r\n", "\r", "\n"}) {
    const std::string text = records[0] + " \t" + end + end + lower + end + EndRecord + end + "\x1A" + "junk";
    const HexProgram program = ParseIntelHex(text, "x.hex", AreaOf(At89s8252, Memory::Code));
    ASSERT_EQ(program.records.size(), 3u);
    EXPECT_EQ(program.records[1].data, (std::vector<std::uint8_t>{0x1A, 0x34}));
    EXPECT_EQ(program.records[1].line, 3u);
    EXPECT_TRUE(program.records[2].endOfFile);
    EXPECT_EQ(program.DataBytes(), 5u);
  }
}

TEST(IntelHexReader, KeepsDataAndTheEndRecordAndSkipsAddressRecordsOfZero) {
  const std::string text = Lines({Record(0, 0x02, {0, 0}), Record(0, 0x04, {0, 0}), DataRecord(0x0010, {}),
                                  DataRecord(0x0010, {0x55}), DataRecord(0x0010, {0x55}), Record(0, 0x03, {0, 0, 0, 0}),
                                  Record(0, 0x05, {0, 0, 0, 0}), EndRecord, "anything at all"});
  const HexProgram program = ParseIntelHex(text, "x.hex", AreaOf(At89s8252, Memory::Code));
  ASSERT_EQ(program.records.size(), 4u);  // the empty data record, the byte twice, the end
  EXPECT_TRUE(program.records[0].data.empty());
  EXPECT_FALSE(program.records[0].endOfFile);
  EXPECT_EQ(program.records[2].line, 5u);
  EXPECT_TRUE(program.records[3].endOfFile);
}

// Segments of 16 bytes that start inside the chip place the records after them there, until the
// next address record; a segment of 0 puts them back.
TEST(IntelHexReader, AnExtendedSegmentInsideTheChipMovesTheRecordsAfterIt) {
  const std::string text = Lines({Record(0, 0x02, {0x00, 0x80}), DataRecord(0x0000, {0x55}), DataRecord(0x0010, {0x66}),
                                  Record(0, 0x02, {0x00, 0x00}), DataRecord(0x0001, {0x77}), EndRecord});
  const HexProgram program = ParseIntelHex(text, "x.hex", AreaOf(At89s8252, Memory::Code));
  ASSERT_EQ(program.records.size(), 4u);
  EXPECT_EQ(program.records[0].address, 0x0800);
  EXPECT_EQ(program.records[1].address, 0x0810);
  EXPECT_EQ(program.records[2].address, 0x0001);
  EXPECT_TRUE(program.records[3].endOfFile);
}

TEST(IntelHexReader, ReadsFilesAndReportsTheOnesItCannotOpen) {
  const std::string path = WriteTempFile("small.hex", Lines({DataRecord(0, {1}), EndRecord}));
  EXPECT_EQ(ReadIntelHexFileFor(path, AreaOf(At89s8252, Memory::Code)).DataBytes(), 1u);
  const auto errorOf = [](const std::string& file) {
    const std::string error = ErrorText([&] { ReadIntelHexFileFor(file, AreaOf(At89s8252, Memory::Code)); });
    return error.empty() ? "(accepted)" : error;
  };
  EXPECT_EQ(errorOf("/nonexistent/x.hex"), "cannot open /nonexistent/x.hex: No such file or directory");
  const std::string dir = std::filesystem::path(path).parent_path().string();
  EXPECT_EQ(errorOf(dir), "cannot open " + dir + ": it is a directory");
  EXPECT_EQ(errorOf(WriteTempFile("bad.hex", "oops\r\n")), "bad.hex, line 1: a record must start with ':', found 'o'");
}

}  // namespace
}  // namespace drelvan::test
