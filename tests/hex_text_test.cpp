/*
 * Checks hex conversion both ways against fixed tables: text to a byte, where a refusal is an
 * empty optional, and a number to upper-case text, two digits for a byte and four for an address.
 */
#include <gtest/gtest.h>

#include "jobs/HexText.h"

namespace drelvan::test {
namespace {

TEST(HexText, HexPairToByteReadsDigitsOfEitherCaseAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> byte;
  };
  // Text longer than a pair is not refused: 12345 gives 0x12, from its first two characters.
  const Case cases[] = {
      {"00", 0x00}, {"7F", 0x7F}, {"AC", 0xAC}, {"FF", 0xFF}, {"a1", 0xA1}, {"1a", 0x1A},
      {"1A", 0x1A}, {"ff", 0xFF}, {"G0", std::nullopt}, {":1", std::nullopt}, {"5", std::nullopt},
      {"", std::nullopt}, {"1 ", std::nullopt}, {"0x", std::nullopt}, {"12345", 0x12},
  };
  for (const Case& c : cases) EXPECT_EQ(HexPairToByte(c.text), c.byte) << '"' << c.text << '"';
}

TEST(HexText, ByteToHexWritesTwoUpperCaseDigits) {
  const std::pair<int, const char*> cases[] = {{0, "00"}, {10, "0A"}, {83, "53"}, {172, "AC"}, {255, "FF"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(ByteToHex(value), text) << value;
  EXPECT_EQ(AddressToHex(0x1FFF), "1FFF");
  EXPECT_EQ(AddressToHex(0x0010), "0010");
}

}  // namespace
}  // namespace drelvan::test
