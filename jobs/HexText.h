#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drelvan {

// The value of a hexadecimal digit of either case, or nothing for any other character.
std::optional<int> HexDigitValue(char c);
// Two hexadecimal digits of either case to their byte ("1a" and "1A" give 0x1A); nothing when
// the text is shorter than two characters or either of the first two is no hex digit.
std::optional<std::uint8_t> HexPairToByte(std::string_view pair);
// 0..255 to two upper-case hexadecimal digits, high digit first ("0A" for 10).
std::string ByteToHex(int value);
// A 16-bit address as four digits, high byte first ("1FFF").
std::string AddressToHex(std::uint16_t address);

}  // namespace drelvan
