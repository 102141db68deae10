/*
 * Converts between bytes and hexadecimal text one digit at a time; bad input gives an empty
 * optional, not an exception.
 */
#include "jobs/HexText.h"

namespace drelvan {

std::optional<int> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

std::optional<std::uint8_t> HexPairToByte(std::string_view pair) {
  if (pair.size() < 2) return std::nullopt;
  const auto high = HexDigitValue(pair[0]);
  const auto low = HexDigitValue(pair[1]);
  if (!high || !low) return std::nullopt;
  return static_cast<std::uint8_t>(*high * 16 + *low);
}

// Both digits are masked, so a value above 255 still indexes inside the table: 0x1FF gives "FF".
std::string ByteToHex(int value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return {digits[(value / 16) & 0x0F], digits[value & 0x0F]};
}

std::string AddressToHex(std::uint16_t address) {
  return ByteToHex(address >> 8) + ByteToHex(address & 0xFF);
}

}  // namespace drelvan
