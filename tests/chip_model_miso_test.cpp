// The simulated AT89S8252's answers on MISO, its DATA polling, erase, EEPROM and lock bits,
// driven pin by pin as the datasheet's timing diagram draws them, without the program's own
// protocol code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/ChipModel.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The chip's pins, moved one phase of 10 us at a time: MOSI set, SCK low, SCK high. MISO is
// sampled while SCK is low, just before it rises.
struct Pins {
  ChipModel chip;
  std::int64_t ns = 0;
  LineLevels levels;  // dtr: RST, rts: SCK, brk: MOSI low

  explicit Pins(ChipTiming timing = {}) : chip(timing) {
    Phase();
    levels.rts = true;
    Phase();
    levels.dtr = true;  // RST high with SCK high, as the program enters
    Phase();
    Frame({0xAC, 0x53, 0x00});  // Programming Enable
  }

  void Phase(std::int64_t length = 10'000) {
    ns += length;
    chip.LinesChanged(ns, levels);
  }
  void WaitMs(double ms) { ns += static_cast<std::int64_t>(ms * 1e6); }

  std::uint8_t Byte(std::uint8_t out) {
    unsigned in = 0;
    for (int bit = 7; bit >= 0; --bit) {
      levels.brk = ((out >> bit) & 1) == 0;
      Phase();
      levels.rts = false;
      Phase();
      in = in << 1 | (chip.Cts(ns + 9'000) ? 1U : 0U);
      levels.rts = true;
      Phase();
    }
    return static_cast<std::uint8_t>(in);
  }
  // Three bytes out; the third byte in.
  std::uint8_t Frame(const Bytes& bytes) {
    Byte(bytes[0]);
    Byte(bytes[1]);
    return Byte(bytes[2]);
  }
  std::uint8_t ReadCode(std::uint16_t address) {
    return Frame({static_cast<std::uint8_t>((address >> 8) << 3 | 0x01), static_cast<std::uint8_t>(address), 0});
  }
  std::uint8_t ReadData(std::uint16_t address) {
    return Frame({static_cast<std::uint8_t>((address >> 8) << 3 | 0x05), static_cast<std::uint8_t>(address), 0});
  }
  void WriteCode(std::uint16_t address, std::uint8_t data) {
    Frame({static_cast<std::uint8_t>((address >> 8) << 3 | 0x02), static_cast<std::uint8_t>(address), data});
  }
  void WriteData(std::uint16_t address, std::uint8_t data) {
    Frame({static_cast<std::uint8_t>((address >> 8) << 3 | 0x06), static_cast<std::uint8_t>(address), data});
  }
  void Lock(std::uint8_t second) { Frame({0xAC, second, 0x00}); }
  void Erase() { Frame({0xAC, 0x04, 0x00}); }
};

Bytes Counting(std::size_t count, unsigned step) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + 3);
  return bytes;
}

TEST(ChipModelMiso, ReadsAnswerTheByteAtTheirAddressMsbFirst) {
  Pins pins;
  pins.chip.LoadCode(Counting(8192, 7));
  pins.chip.LoadData(Counting(2048, 13));
  struct Case {
    bool code;
    std::uint16_t address;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {true, 0x0000, 3},   {true, 0x0123, static_cast<std::uint8_t>(0x123 * 7 + 3)},
      {true, 0x1FFF, static_cast<std::uint8_t>(0x1FFF * 7 + 3)},
      {false, 0x000, 3},   {false, 0x2A5, static_cast<std::uint8_t>(0x2A5 * 13 + 3)},
      {false, 0x7FF, static_cast<std::uint8_t>(0x7FF * 13 + 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code ? pins.ReadCode(c.address) : pins.ReadData(c.address), c.expected) << c.address;
  }
  EXPECT_EQ(pins.chip.ReadsAnswered(), 6u);
  EXPECT_TRUE(pins.chip.Violations().empty());
}

TEST(ChipModelMiso, MisoChangesAfterTheFallingEdgeAndRestsHighOtherwise) {
  Pins pins;
  pins.chip.LoadCode({0x00});
  // Outside a read's third byte MISO is high, also during the read's first two bytes.
  EXPECT_TRUE(pins.chip.Cts(pins.ns));
  pins.Byte(0x01);
  pins.Byte(0x00);
  EXPECT_TRUE(pins.chip.Cts(pins.ns));
  // The third byte's first falling edge puts bit 7 (0) out, valid only after a moment.
  pins.levels.brk = true;
  pins.Phase();
  pins.levels.rts = false;
  pins.Phase();
  EXPECT_TRUE(pins.chip.Cts(pins.ns));  // at the edge itself still the old level
  EXPECT_FALSE(pins.chip.Cts(pins.ns + 1'000));
  // ...and it stands through the rising edge until SCK falls again.
  pins.levels.rts = true;
  pins.Phase();
  EXPECT_FALSE(pins.chip.Cts(pins.ns + 1'000));
}

TEST(ChipModelMiso, NothingAnswersBeforeProgrammingEnableOrWithResetLow) {
  Pins pins;
  pins.chip.LoadCode(Bytes(16, 0x00));
  pins.levels.dtr = false;
  pins.Phase();
  pins.levels.dtr = true;
  pins.Phase();
  EXPECT_EQ(pins.ReadCode(0x0005), 0xFF);  // a new rise of RST wants Programming Enable again
  pins.Frame({0xAC, 0x53, 0x00});
  EXPECT_EQ(pins.ReadCode(0x0005), 0x00);
  pins.levels.dtr = false;
  pins.Phase();
  EXPECT_TRUE(pins.chip.Cts(pins.ns + 1'000));
}

// DATA polling: while a byte's write cycle runs, a read of that byte answers the complement of
// the written MSB; after it, the byte. Reads during the cycle are no violation.
TEST(ChipModelMiso, DataPollingFollowsTheWriteCycle) {
  struct Case {
    bool code;
    double cycleMs;
    std::uint8_t data;
  };
  const Case cases[] = {
      {true, 2.5, 0x02}, {true, 2.5, 0x9C}, {true, 1.0, 0x55}, {false, 2.5, 0xA0}, {false, 4.0, 0x00},
  };
  for (const Case& c : cases) {
    ChipTiming timing;
    timing.writeCycleMs = c.cycleMs;
    Pins pins(timing);
    c.code ? pins.WriteCode(0x0345, c.data) : pins.WriteData(0x0345 & 0x7FF, c.data);
    const std::int64_t written = pins.ns;
    int busyReads = 0;
    std::uint8_t read = 0;
    for (;;) {
      read = c.code ? pins.ReadCode(0x0345) : pins.ReadData(0x0345 & 0x7FF);
      if ((read & 0x80) == (c.data & 0x80)) break;
      ++busyReads;
      ASSERT_LT(busyReads, 100) << c.cycleMs;
    }
    EXPECT_EQ(read, c.data);
    // The read that saw the byte answered after the cycle had ended.
    EXPECT_GE(pins.ns - written, static_cast<std::int64_t>(c.cycleMs * 1e6));
    EXPECT_GE(busyReads, 1);
    EXPECT_TRUE(pins.chip.Violations().empty()) << pins.chip.Violations().front();
  }
}

TEST(ChipModelMiso, InstructionsOtherThanReadsDuringAWriteCycleAreViolations) {
  struct Case {
    const char* name;
    void (*during)(Pins&);
    bool violation;
  };
  const Case cases[] = {
      {"read of the byte being written", [](Pins& p) { p.ReadCode(0x0010); }, false},
      {"a second write", [](Pins& p) { p.WriteCode(0x0011, 0x00); }, true},
      {"an EEPROM write", [](Pins& p) { p.WriteData(0x0011, 0x00); }, true},
      {"Programming Enable", [](Pins& p) { p.Frame({0xAC, 0x53, 0x00}); }, true},
      {"a read of another byte", [](Pins& p) { p.ReadCode(0x0011); }, true},
      {"a read of the EEPROM", [](Pins& p) { p.ReadData(0x0010); }, true},
  };
  for (const Case& c : cases) {
    Pins pins;
    pins.WriteCode(0x0010, 0x42);
    c.during(pins);
    EXPECT_EQ(pins.chip.Violations().size(), c.violation ? 1u : 0u) << c.name;
  }
}

TEST(ChipModelMiso, ChipEraseReadsZeroWhileItRunsAndClearsBothArraysAndTheLockBits) {
  Pins pins;
  pins.chip.LoadCode(Bytes(8192, 0x12));
  pins.chip.LoadData(Bytes(2048, 0x34));
  pins.Lock(0x1F);
  pins.WaitMs(5);
  ASSERT_EQ(pins.chip.LockMode(), 4);
  const std::int64_t erased = pins.ns;
  pins.Erase();
  EXPECT_EQ(pins.ReadCode(0x0100), 0x00);
  EXPECT_EQ(pins.ReadData(0x0100), 0x00);
  pins.WaitMs(13);
  EXPECT_EQ(pins.ReadCode(0x1FFF), 0x00);
  EXPECT_LT(pins.ns - erased, 16'000'000);
  pins.WaitMs(1.5);
  EXPECT_EQ(pins.ReadCode(0x1FFF), 0xFF);
  EXPECT_EQ(pins.ReadData(0x07FF), 0xFF);
  EXPECT_EQ(pins.chip.LockMode(), 1);
  EXPECT_TRUE(pins.chip.Violations().empty());

  Pins early;
  early.Erase();
  early.WaitMs(10);
  early.WriteCode(0x0000, 0x00);  // a write 10 ms into the erase
  ASSERT_EQ(early.chip.Violations().size(), 1u);
  EXPECT_NE(early.chip.Violations()[0].find("before the last chip erase ended"), std::string::npos);
}

TEST(ChipModelMiso, LockModesStopCodeWritesThenCodeReads) {
  struct Case {
    std::uint8_t second;  // Write Lock Bits' second byte
    int mode;
    bool codeWrites, codeReads;
  };
  const Case cases[] = {
      {0x7F, 2, false, true},
      {0x3F, 3, false, false},
      {0x1F, 4, false, false},
      {0xFF, 1, true, true},  // nothing programmed
  };
  for (const Case& c : cases) {
    Pins pins;
    pins.chip.LoadCode({0x11});
    pins.Lock(c.second);
    pins.WaitMs(5);
    EXPECT_EQ(pins.chip.LockMode(), c.mode) << int(c.second);
    pins.WriteCode(0x0001, 0x22);
    pins.WaitMs(5);
    pins.WriteData(0x0001, 0x33);  // the EEPROM stays writable in every mode
    pins.WaitMs(5);
    EXPECT_EQ(pins.chip.Code()[1], c.codeWrites ? 0x22 : 0xFF) << int(c.second);
    EXPECT_EQ(pins.ReadCode(0x0000), c.codeReads ? 0x11 : 0xFF) << int(c.second);
    EXPECT_EQ(pins.ReadData(0x0001), 0x33) << int(c.second);
    EXPECT_TRUE(pins.chip.Violations().empty()) << int(c.second);
  }
  // Lock bits add up: mode 2, then 3, gives 3; mode 4 over 2 gives 4.
  Pins pins;
  pins.Lock(0x7F);
  pins.WaitMs(5);
  pins.Lock(0x3F);
  pins.WaitMs(5);
  EXPECT_EQ(pins.chip.LockMode(), 3);
  pins.Lock(0x7F);
  pins.WaitMs(5);
  EXPECT_EQ(pins.chip.LockMode(), 3);
}

TEST(ChipModelMiso, AStuckByteRunsItsWriteCycleAndKeepsItsValue) {
  Pins pins;
  pins.chip.MakeStuck(0x0010);
  pins.WriteCode(0x0010, 0x02);
  EXPECT_EQ(pins.ReadCode(0x0010) & 0x80, 0x80);  // polling: busy
  pins.WaitMs(3);
  EXPECT_EQ(pins.ReadCode(0x0010), 0xFF);
  pins.WriteCode(0x0011, 0x02);
  pins.WaitMs(3);
  EXPECT_EQ(pins.ReadCode(0x0011), 0x02);
  EXPECT_EQ(pins.chip.CodeBytesWritten(), 2u);
}

TEST(ChipModelMiso, EachSckPhaseNeedsTwentyFourCrystalPeriods) {
  struct Case {
    double crystalHz;
    std::int64_t phaseNs;
    bool violation;
  };
  const Case cases[] = {
      {12e6, 2'000, false}, {12e6, 1'900, true}, {24e6, 1'000, false}, {24e6, 950, true}, {3e6, 7'900, true},
  };
  for (const Case& c : cases) {
    ChipTiming timing;
    timing.crystalHz = c.crystalHz;
    ChipModel chip(timing);
    chip.LinesChanged(0, LineLevels{true, true, false});
    chip.LinesChanged(100'000, LineLevels{true, false, false});
    chip.LinesChanged(100'000 + c.phaseNs, LineLevels{true, true, false});
    EXPECT_EQ(chip.Violations().size(), c.violation ? 1u : 0u) << c.crystalHz << " " << c.phaseNs;
  }
}

// A violation is timed from the first line change the chip saw, whatever the clock's own zero (the
// machine's boot for the real clock, before the FT232R's measurement at the open).
TEST(ChipModelMiso, AViolationIsTimedFromTheFirstLineChange) {
  ChipModel chip;
  const std::int64_t boot = 13'627'190'000'000;
  chip.LinesChanged(boot, LineLevels{true, true, false});
  chip.LinesChanged(boot + 5'000'000, LineLevels{true, false, false});
  chip.LinesChanged(boot + 5'000'100, LineLevels{true, true, false});
  ASSERT_EQ(chip.Violations().size(), 1u);
  EXPECT_EQ(chip.Violations()[0].rfind("at 5.0001 ms: SCK low for only", 0), 0u) << chip.Violations()[0];
}

}  // namespace
}  // namespace drelvan::test
