/*
 * Builds mode strings from a port number and reads the format after the colon back into numbers,
 * giving nothing unless there are exactly four fields and the parity, data bits and stop bits are
 * in range.
 */
#include "port/PortMode.h"

#include <charconv>
#include <vector>

namespace drelvan {

std::string ComName(int portNumber) { return "COM" + std::to_string(portNumber); }

std::string ModeString(int portNumber) { return ComName(portNumber) + ":9600,N,8,1"; }

namespace {

// The whole text must be one number: from_chars stops at the first character it cannot use, so
// "8x" fails the end check, while empty or overflowing text sets the error.
std::optional<int> ParseNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // With no comma left the length is far past the end, and substr cuts it to the rest.
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

}  // namespace

std::optional<SerialFormat> ParseModeString(std::string_view mode) {
  const std::size_t colon = mode.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto fields = SplitFields(mode.substr(colon + 1));
  if (fields.size() != 4) return std::nullopt;

  SerialFormat format;
  const auto baud = ParseNumber(fields[0]);
  const auto data = ParseNumber(fields[2]);
  const auto stop = ParseNumber(fields[3]);
  if (!baud || !data || !stop || fields[1].size() != 1) return std::nullopt;
  format.baud = *baud;
  // Clearing bit 0x20 turns 'n' (0x6E) into 'N' (0x4E).
  format.parity = static_cast<char>(fields[1][0] & ~0x20);  // either case
  format.dataBits = *data;
  format.stopBits = *stop;
  const std::string_view parities = "NEOMS";
  if (parities.find(format.parity) == std::string_view::npos) return std::nullopt;
  if (format.dataBits < 5 || format.dataBits > 8) return std::nullopt;
  if (format.stopBits != 1 && format.stopBits != 2) return std::nullopt;
  return format;
}

}  // namespace drelvan
