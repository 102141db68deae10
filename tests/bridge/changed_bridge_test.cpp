// --changed through the bridge: the real firmware on the emulated board, its chip model
// counting the writes that took.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/ChangedFlash.h"
#include "jobs/EepromJobs.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bridge/BridgeLink.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "tests/bridge/EmulatedBoard.h"
#include "tests/support/ErrorText.h"
#include "tests/support/HexRecords.h"

namespace drelvan::test {
namespace {

// 64 bytes from 0000, none of them FF.
std::vector<std::uint8_t> Old() { return Counting(64, 0x10); }

std::vector<std::string> Rows(const TextLines& lines) {
  std::vector<std::string> rows;
  for (std::size_t row = 0; row < lines.RowCount(); ++row) rows.push_back(lines.RowText(row));
  return rows;
}

TEST(BridgeChanged, WritesOnlyTheBytesThatDifferAndALockedChipStopsAtTheFirst) {
  EmulatedBoard board;
  ASSERT_TRUE(board.Running());
  InterruptRequest interrupt;
  BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt);
  link.StartClock();
  const MemoryArea code = AreaOf(At89s8252, Memory::Code);
  TextLines lines;
  ProgressLog log(lines);
  RunFlashHexJob(link, log, ParseIntelHex(HexFileOf(Old()), "old.hex", code), nullptr, FlashOptions{.poll = true});

  AddressedBytes file;
  for (std::uint16_t i = 0; i < 64; ++i) file.push_back({i, Old()[i]});
  file[0x05].value = 0xA0;  // a run of two
  file[0x06].value = 0x00;
  file[0x20].value ^= 0x01;
  file[0x3F].value ^= 0x80;
  const ChangedFlashResult result = RunChangedFlashJob(link, log, file);
  EXPECT_EQ(result.written, 4u);
  EXPECT_EQ(Rows(lines), (std::vector<std::string>{"", "0005  A0 00", "0020  " + ByteToHex(file[0x20].value),
                                                    "003F  " + ByteToHex(file[0x3F].value)}));

  // Lock bit LB1: the chip takes no write, and still answers reads with its old bytes. A byte
  // whose MSB is the old one's reads done at once on the board, and then back as the old byte.
  RunLockJob(link, 2);
  AddressedBytes again = file;
  again[0x01].value ^= 0x01;
  again[0x02].value ^= 0x01;
  EXPECT_EQ(ErrorText([&] { RunChangedFlashJob(link, log, again); }).rfind(
                "the chip did not take the byte at 0001; lock bits may be programmed; erase first (", 0),
            0u);
  // One whose MSB differs keeps the board polling to the end of the grace.
  again = file;
  again[0x03].value ^= 0x80;
  again[0x04].value ^= 0x80;
  const std::string error = ErrorText([&] { RunChangedFlashJob(link, log, again); });
  EXPECT_EQ(error.rfind("the chip did not take the byte at 0003; lock bits may be programmed; erase first (", 0), 0u)
      << error;
  const std::vector<std::uint8_t> read = RunReadJob(link, code);
  for (const AddressedByte& byte : file) EXPECT_EQ(read[byte.address], byte.value) << byte.address;
  link.Close();

  const std::string account = board.Stop();
  EXPECT_EQ(Figure(account, "violations"), 0) << account;
  // The first flash's 64, the four that differed; none after the lock.
  EXPECT_EQ(Figure(account, "code-writes"), 64 + 4) << account;
}

}  // namespace
}  // namespace drelvan::test
