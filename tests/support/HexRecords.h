#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/HexText.h"

namespace drelvan::test {

// One Intel HEX record with its checksum, ":LLAAAATTDD..CC", without a line end.
inline std::string Record(std::uint16_t address, std::uint8_t type, const std::vector<std::uint8_t>& data) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  std::string text = ":" + ByteToHex(static_cast<int>(data.size())) + AddressToHex(address) + ByteToHex(type);
  for (const auto byte : data) {
    text += ByteToHex(byte);
    sum += byte;
  }
  return text + ByteToHex(static_cast<int>((0x100 - (sum & 0xFF)) & 0xFF));
}

inline std::string DataRecord(std::uint16_t address, const std::vector<std::uint8_t>& data) {
  return Record(address, 0x00, data);
}

inline const std::string EndRecord = ":00000001FF";

inline std::vector<std::uint8_t> Counting(std::size_t count, std::uint8_t from = 0) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(from + i);
  return bytes;
}

inline std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// "0100  00 01 02": an address and its entries as the jobs list them.
inline std::string Entries(const std::string& head, const std::vector<std::uint8_t>& bytes) {
  std::string line = head;
  for (const auto byte : bytes) line += " " + ByteToHex(byte);
  return line;
}

}  // namespace drelvan::test
