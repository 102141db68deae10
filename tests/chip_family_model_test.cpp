// The simulated AT89S51, AT89S52 and AT89S53 beside the AT89S8252: each decodes its own
// datasheet's instruction set and flags what that datasheet forbids. Driven pin by pin, with the
// instruction bytes written out as the datasheets' tables print them, not by the program's own
// protocol code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ChipTable.h"
#include "sim/ChipModel.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The chip's pins, one phase of 10 us at a time (MOSI set, SCK low, SCK high; MISO sampled
// while SCK is low), entered as the chip's datasheet asks unless told otherwise: SCK low, then
// RST high.
struct Bench {
  ChipModel chip;
  std::int64_t ns = 0;
  std::int64_t phaseNs = 10'000;
  LineLevels levels;  // dtr: RST, rts: SCK, brk: MOSI low

  explicit Bench(const ChipDescription& description, bool sckHighAtReset = false) : chip(description) {
    Phase();
    levels.rts = sckHighAtReset;
    Phase();
    levels.dtr = true;
    Phase();
  }

  void Phase() {
    ns += phaseNs;
    chip.LinesChanged(ns, levels);
  }
  void WaitMs(double ms) { ns += static_cast<std::int64_t>(ms * 1e6); }
  void Reset() {
    levels.dtr = false;
    Phase();
    levels.dtr = true;
    Phase();
  }

  std::uint8_t Byte(std::uint8_t out) {
    unsigned in = 0;
    for (int bit = 7; bit >= 0; --bit) {
      levels.brk = ((out >> bit) & 1) == 0;
      Phase();
      levels.rts = false;
      Phase();
      in = in << 1 | (chip.Cts(ns + phaseNs / 2) ? 1U : 0U);
      levels.rts = true;
      Phase();
    }
    return static_cast<std::uint8_t>(in);
  }
  // The bytes out, and what MISO said during each.
  Bytes Send(const Bytes& bytes) {
    Bytes in;
    for (const std::uint8_t byte : bytes) in.push_back(Byte(byte));
    return in;
  }
  // The last byte in.
  std::uint8_t Frame(const Bytes& bytes) { return Send(bytes).back(); }
  std::string Violations() const {
    std::string all;
    for (const std::string& violation : chip.Violations()) all += violation + "\n";
    return all;
  }
};

const Bytes S5xEnable{0xAC, 0x53, 0x00, 0x00};
const Bytes ThreeByteEnable{0xAC, 0x53, 0x00};

// Each instruction of each set, as the datasheet's table gives its bytes, and what it does to a
// chip whose code holds 0x5A at 0x0123 (and 0x00 at the highest address).
TEST(ChipFamilyModel, EachChipDecodesEachInstructionOfItsOwnSet) {
  struct Case {
    const char* what;
    const ChipDescription* chip;
    Bytes bytes;
    int answer;             // the last byte on MISO; -1: not looked at
    std::size_t address;    // the code byte to look at afterwards
    int holds;              // what it holds then; -1: not looked at
  };
  const Case cases[] = {
      // AT89S52 (1919D p. 27, Table 24-1)
      {"S52 Programming Enable answers 69", &At89s52, S5xEnable, 0x69, 0, -1},
      {"S52 Read Program Memory", &At89s52, {0x20, 0x01, 0x23, 0x00}, 0x5A, 0, -1},
      {"S52 Read Program Memory, A12 set", &At89s52, {0x20, 0x1F, 0xFF, 0x00}, 0x00, 0, -1},
      {"S52 Write Program Memory clears bits only", &At89s52, {0x40, 0x01, 0x23, 0x0F}, -1, 0x0123, 0x0A},
      {"S52 Write Program Memory at 1ABC", &At89s52, {0x40, 0x1A, 0xBC, 0x12}, -1, 0x1ABC, 0x12},
      {"S52 Chip Erase", &At89s52, {0xAC, 0x80, 0x00, 0x00}, -1, 0x0123, 0xFF},
      {"S52 Chip Erase, don't-care bits set", &At89s52, {0xAC, 0x9F, 0xFF, 0xFF}, -1, 0x0123, 0xFF},
      {"S52 Read Lock Bits of mode 1", &At89s52, {0x24, 0x00, 0x00, 0x00}, 0x00, 0, -1},
      {"S52 signature byte 0", &At89s52, {0x28, 0x00, 0x00, 0x00}, 0x1E, 0, -1},
      {"S52 signature byte 1", &At89s52, {0x28, 0x01, 0x00, 0x00}, 0x52, 0, -1},
      {"S52 signature byte 2", &At89s52, {0x28, 0x02, 0x00, 0x00}, 0x06, 0, -1},
      {"S52 no signature byte at 080", &At89s52, {0x28, 0x00, 0x80, 0x00}, 0xFF, 0, -1},
      // AT89S51 (2487D p. 20): the same set, A12 falling off
      {"S51 Programming Enable answers 69", &At89s51, S5xEnable, 0x69, 0, -1},
      {"S51 Read Program Memory", &At89s51, {0x20, 0x01, 0x23, 0x00}, 0x5A, 0, -1},
      {"S51 Read Program Memory at 1123 reads 0123", &At89s51, {0x20, 0x11, 0x23, 0x00}, 0x5A, 0, -1},
      {"S51 Write Program Memory at 1456 writes 0456", &At89s51, {0x40, 0x14, 0x56, 0x34}, -1, 0x0456, 0x34},
      {"S51 Chip Erase", &At89s51, {0xAC, 0x80, 0x00, 0x00}, -1, 0x0123, 0xFF},
      {"S51 signature byte 1", &At89s51, {0x28, 0x01, 0x00, 0x00}, 0x51, 0, -1},
      // AT89S53 (0787E p. 21): A12..A8 A13 in bits 7..2, opcode 01 read, 10 write
      {"S53 Programming Enable answers nothing", &At89s53, ThreeByteEnable, 0xFF, 0, -1},
      {"S53 Read Code Memory", &At89s53, {0x09, 0x23, 0x00}, 0x5A, 0, -1},
      {"S53 Write Code Memory erases its byte", &At89s53, {0x0A, 0x23, 0xA5}, -1, 0x0123, 0xA5},
      {"S53 Write Code Memory at 2BCD (A13)", &At89s53, {0x5E, 0xCD, 0x77}, -1, 0x2BCD, 0x77},
      {"S53 an S8252 Write Data writes code at 2345", &At89s53, {0x1E, 0x45, 0x66}, -1, 0x2345, 0x66},
      {"S53 Chip Erase", &At89s53, {0xAC, 0x04, 0x00}, -1, 0x0123, 0xFF},
      // AT89S8252 (0401G p. 26), as today
      {"S8252 Read Code Memory", &At89s8252, {0x09, 0x23, 0x00}, 0x5A, 0, -1},
      {"S8252 Write Data Memory writes no code", &At89s8252, {0x1E, 0x45, 0x66}, -1, 0x0345, 0xFF},
      {"S8252 Chip Erase", &At89s8252, {0xAC, 0x04, 0x00}, -1, 0x0123, 0xFF},
  };
  for (const Case& c : cases) {
    Bench bench(*c.chip);
    Bytes code(c.chip->codeSize, 0xFF);
    code[0x0123] = 0x5A;
    code.back() = 0x00;
    bench.chip.LoadCode(code);
    const bool enabling = c.bytes[1] == 0x53;
    if (!enabling) bench.Send(c.chip->instructionLength == 4 ? S5xEnable : ThreeByteEnable);
    const Bytes in = bench.Send(c.bytes);
    if (c.answer >= 0) {
      EXPECT_EQ(in.back(), c.answer) << c.what;
    }
    for (std::size_t at = 0; at + 1 < in.size(); ++at) EXPECT_EQ(in[at], 0xFF) << c.what << ", byte " << at;
    if (c.holds >= 0) {
      EXPECT_EQ(bench.chip.Code()[c.address], c.holds) << c.what;
    }
    EXPECT_TRUE(bench.chip.ProgrammingEnabled()) << c.what;
    EXPECT_EQ(bench.Violations(), "") << c.what;
  }
}

// A page is its two header bytes and 256 data bytes, always bytes 0 to 255; then the next
// instruction is decoded. A page write takes 256 byte write cycles after its last bit, and DATA
// polling answers for the page's last byte.
TEST(ChipFamilyModel, PageWriteAndReadTakeTheWholePageThenTheNextInstruction) {
  Bench bench(At89s52);
  bench.Send(S5xEnable);
  Bytes page(256);
  for (std::size_t at = 0; at < page.size(); ++at) page[at] = static_cast<std::uint8_t>(at * 5 + 1);
  Bytes write{0x50, 0x13};
  write.insert(write.end(), page.begin(), page.end());
  bench.Send(write);
  EXPECT_EQ(Bytes(bench.chip.Code().begin() + 0x1300, bench.chip.Code().begin() + 0x1400), page);
  EXPECT_EQ(bench.chip.CodeBytesWritten(), 256u);
  EXPECT_EQ(bench.chip.PagesWritten(), 1u);
  ASSERT_EQ(bench.chip.WriteCycles().size(), 1u);
  const double cycle = 256 * (0.4 + 64 / 12e3);  // tSWC's maximum at 12 MHz, 256 times
  EXPECT_NEAR(bench.chip.WriteCycles()[0].ms, cycle, 1e-9);

  // Polling the page's last byte: its MSB complemented until the cycle ends, then the byte.
  const std::uint8_t last = page.back();
  EXPECT_EQ(bench.Frame({0x20, 0x13, 0xFF, 0x00}), last ^ 0x80);
  bench.WaitMs(cycle);
  EXPECT_EQ(bench.Frame({0x20, 0x13, 0xFF, 0x00}), last);

  Bytes read{0x30, 0x13};
  read.resize(2 + 256, 0x00);
  const Bytes in = bench.Send(read);
  EXPECT_EQ(Bytes(in.begin() + 2, in.end()), page);
  EXPECT_EQ(in[0], 0xFF);
  EXPECT_EQ(in[1], 0xFF);
  EXPECT_EQ(bench.chip.PagesRead(), 1u);
  // The instruction after the page is a byte read again.
  EXPECT_EQ(bench.Frame({0x20, 0x13, 0x02, 0x00}), page[2]);
  EXPECT_EQ(bench.chip.ReadsAnswered(), 2u + 256u + 1u);
  ASSERT_EQ(bench.chip.Frames().size(), 6u);
  EXPECT_EQ(bench.chip.Frames()[4].size(), 2u);  // a page instruction's frame is its header
  EXPECT_EQ(bench.Violations(), "");
}

// Lock modes by number, each in turn (1919D p. 27): 2, 3, 4 climb; a mode skipped is flagged and
// not taken; Read Lock Bits shows them; mode 2 stops writes, mode 3 reads and the signature.
TEST(ChipFamilyModel, S5xLockModesInTurnAndWhatEachStops) {
  Bench bench(At89s52);
  bench.chip.LoadCode({0x33});
  bench.Send(S5xEnable);
  bench.Send({0xAC, 0xE2, 0x00, 0x00});  // mode 3 from mode 1
  EXPECT_EQ(bench.chip.LockMode(), 1);
  ASSERT_EQ(bench.chip.Violations().size(), 1u);
  EXPECT_NE(bench.chip.Violations()[0].find("lock mode 3 written in lock mode 1"), std::string::npos);

  struct Step {
    std::uint8_t second;
    int mode;
    std::uint8_t lockBits;  // Read Lock Bits: xxx LB3 LB2 LB1 xx
    int code;               // Read Program Memory of 0000 (33) after a write of 00 there
    int signature;
  };
  const Step steps[] = {{0xE1, 2, 0x04, 0x33, 0x1E}, {0xE2, 3, 0x0C, 0xFF, 0xFF}, {0xE3, 4, 0x1C, 0xFF, 0xFF}};
  for (const Step& step : steps) {
    bench.WaitMs(1);
    bench.Send({0xAC, step.second, 0x00, 0x00});
    bench.WaitMs(1);
    EXPECT_EQ(bench.chip.LockMode(), step.mode);
    EXPECT_EQ(bench.Frame({0x24, 0x00, 0x00, 0x00}), step.lockBits) << step.mode;
    bench.Send({0x40, 0x00, 0x00, 0x00});  // not taken from mode 2 on
    EXPECT_EQ(bench.chip.Code()[0], 0x33) << step.mode;
    bench.WaitMs(1);
    EXPECT_EQ(bench.Frame({0x20, 0x00, 0x00, 0x00}), step.code) << step.mode;
    EXPECT_EQ(bench.Frame({0x28, 0x00, 0x00, 0x00}), step.signature) << step.mode;
  }
  // The same mode again programs nothing more and is in turn; Chip Erase goes back to mode 1.
  bench.Send({0xAC, 0xE3, 0x00, 0x00});
  bench.WaitMs(1);
  EXPECT_EQ(bench.chip.Violations().size(), 1u) << bench.Violations();
  bench.Send({0xAC, 0x80, 0x00, 0x00});
  bench.WaitMs(500);
  EXPECT_EQ(bench.chip.LockMode(), 1);
  EXPECT_EQ(bench.Frame({0x28, 0x01, 0x00, 0x00}), 0x52);
}

// Each model's timing is its datasheet's: the shortest SCK phase on its crystal, the byte write
// cycle (tSWC's maximum on the S51/S52), the erase, during which reads answer 00.
TEST(ChipFamilyModel, EachChipKeepsItsDatasheetsTiming) {
  struct Case {
    const ChipDescription* chip;
    double phaseCycles;
    double writeMs;  // at 12 MHz
    double eraseMs;
  };
  const Case cases[] = {{&At89s8252, 24, 2.5, 16}, {&At89s51, 8, 0.4 + 64 / 12e3, 500},
                        {&At89s52, 8, 0.4 + 64 / 12e3, 500}, {&At89s53, 24, 2.5, 16}};
  for (const Case& c : cases) {
    const ChipTiming timing = DatasheetTiming(*c.chip);
    EXPECT_EQ(timing.minSckPhaseCycles, c.phaseCycles) << c.chip->name;
    EXPECT_NEAR(timing.FixedWriteCycleMs(), c.writeMs, 1e-12) << c.chip->name;
    EXPECT_EQ(timing.chipEraseMs, c.eraseMs) << c.chip->name;

    // A phase just long enough passes, one a little shorter is flagged.
    const double phaseNs = c.phaseCycles / 12e6 * 1e9;
    for (const bool shorter : {false, true}) {
      Bench bench(*c.chip);
      bench.phaseNs = static_cast<std::int64_t>(phaseNs) + (shorter ? -10 : 1);
      bench.WaitMs(1);  // the S51/S52's 64 clocks after RST
      bench.Send(c.chip->instructionLength == 4 ? S5xEnable : ThreeByteEnable);
      EXPECT_EQ(bench.chip.Violations().empty(), !shorter) << c.chip->name << "\n" << bench.Violations();
    }

    // The erase: reads answer 00 until it ends, and the chip is FF after.
    Bench bench(*c.chip);
    const bool four = c.chip->instructionLength == 4;
    bench.Send(four ? S5xEnable : ThreeByteEnable);
    bench.Send(four ? Bytes{0xAC, 0x80, 0x00, 0x00} : Bytes{0xAC, 0x04, 0x00});
    const Bytes read = four ? Bytes{0x20, 0x00, 0x10, 0x00} : Bytes{0x01, 0x10, 0x00};
    bench.WaitMs(c.eraseMs - 2);
    EXPECT_EQ(bench.Frame(read), 0x00) << c.chip->name;
    bench.WaitMs(2);
    EXPECT_EQ(bench.Frame(read), 0xFF) << c.chip->name;
    EXPECT_EQ(bench.Violations(), "") << c.chip->name;
  }
}

// What each datasheet forbids, flagged by that chip's model, and nothing flagged on the chips
// whose datasheet allows it.
TEST(ChipFamilyModel, EachChipFlagsWhatItsDatasheetForbids) {
  struct Case {
    const char* what;
    const ChipDescription* chip;
    bool sckHighAtReset;
    std::vector<Bytes> frames;  // sent back to back, 10 us phases
    const char* flagged;        // in the one violation expected; null: none
  };
  const Case cases[] = {
      {"S52 entered with SCK high", &At89s52, true, {S5xEnable}, "SCK high when RST rose"},
      {"S51 entered with SCK high", &At89s51, true, {S5xEnable}, "SCK high when RST rose"},
      {"S53 entered with SCK high", &At89s53, true, {ThreeByteEnable}, nullptr},
      {"S8252 entered with SCK high", &At89s8252, true, {ThreeByteEnable}, nullptr},
      {"S52 write inside a write cycle", &At89s52, false,
       {S5xEnable, {0x40, 0x00, 0x01, 0x00}, {0x40, 0x00, 0x02, 0x00}}, "before the last write cycle ended"},
      {"S52 polling read inside a write cycle", &At89s52, false,
       {S5xEnable, {0x40, 0x00, 0x01, 0x00}, {0x20, 0x00, 0x01, 0x00}}, nullptr},
      {"S52 signature read inside a write cycle", &At89s52, false,
       {S5xEnable, {0x40, 0x00, 0x01, 0x00}, {0x28, 0x00, 0x00, 0x00}}, "before the last write cycle ended"},
      {"S52 page read inside a chip erase", &At89s52, false,
       {S5xEnable, {0xAC, 0x80, 0x00, 0x00}, {0x30, 0x00}}, "before the last chip erase ended"},
      {"S53 write inside a write cycle", &At89s53, false,
       {ThreeByteEnable, {0x02, 0x01, 0x00}, {0x02, 0x02, 0x00}}, "before the last write cycle ended"},
      {"S53 polling read inside a write cycle", &At89s53, false,
       {ThreeByteEnable, {0x02, 0x01, 0x00}, {0x01, 0x01, 0x00}}, nullptr},
      {"S52 given an S8252 Write Data", &At89s52, false, {S5xEnable, {0x06, 0x00, 0x12, 0x00}},
       "received 06 00 12 00, none of the AT89S52's instructions"},
      {"S52 given an S8252 Chip Erase", &At89s52, false, {S5xEnable, {0xAC, 0x04, 0x00, 0x00}},
       "none of the AT89S52's instructions"},
      {"S53 given an S52 Read Signature", &At89s53, false, {ThreeByteEnable, {0x28, 0x00, 0x00}},
       "received 28 00 00, none of the AT89S53's instructions"},
      {"S8252 given an S52 Read Lock Bits", &At89s8252, false, {ThreeByteEnable, {0x24, 0x00, 0x00}},
       "none of the AT89S8252's instructions"},
      {"S53 given an address past its 12 KB", &At89s53, false, {ThreeByteEnable, {0x85, 0x00, 0x00}},
       "code address 3000 names no byte"},
  };
  for (const Case& c : cases) {
    Bench bench(*c.chip, c.sckHighAtReset);
    for (const Bytes& frame : c.frames) bench.Send(frame);
    if (!c.flagged) {
      EXPECT_EQ(bench.Violations(), "") << c.what;
      continue;
    }
    ASSERT_EQ(bench.chip.Violations().size(), 1u) << c.what << "\n" << bench.Violations();
    EXPECT_NE(bench.chip.Violations()[0].find(c.flagged), std::string::npos) << c.what << "\n" << bench.Violations();
  }
}

// The S51/S52's SCK must stay low 64 system clocks after RST rises: 5.3 us at 12 MHz.
TEST(ChipFamilyModel, S5xWantsSckLow64ClocksAfterReset) {
  for (const std::int64_t lowNs : {std::int64_t{4'000}, std::int64_t{6'000}}) {
    ChipModel chip(At89s52);
    chip.LinesChanged(0, LineLevels{false, false, false});
    chip.LinesChanged(1'000'000, LineLevels{true, false, false});
    chip.LinesChanged(1'000'000 + lowNs, LineLevels{true, true, false});
    EXPECT_EQ(chip.Violations().size(), lowNs < 5'334 ? 1u : 0u) << lowNs;
  }
}

// The identify probe sends an S51/S52 Programming Enable to whatever chip is there and drops
// RST right after: the S8252 and S53 take AC 53 00 and one stray byte, which is never carried
// out and never flagged; the S51/S52 answer 69.
TEST(ChipFamilyModel, TheIdentifyProbeLeavesNoViolationOnAnyChip) {
  for (const ChipDescription* chip : ChipTable) {
    Bench bench(*chip);
    const Bytes in = bench.Send(S5xEnable);
    bench.levels.dtr = false;
    bench.Phase();
    EXPECT_EQ(in.back(), chip->enableAnswer.value_or(0xFF)) << chip->name;
    EXPECT_EQ(bench.Violations(), "") << chip->name;
    EXPECT_EQ(bench.chip.Frames().size(), 1u) << chip->name;
  }
}

}  // namespace
}  // namespace drelvan::test
