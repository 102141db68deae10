#pragma once

#include <algorithm>
#include <cstddef>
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

// Bytes from address 0 up as an Intel HEX file, 16 to a record.
inline std::string HexFileOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 16));
    records.push_back(DataRecord(static_cast<std::uint16_t>(at), std::vector<std::uint8_t>(begin, end)));
  }
  records.push_back(EndRecord);
  return Lines(records);
}

// Bytes unlike their neighbours, with both top bits among them.
inline std::vector<std::uint8_t> SpreadBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

// "0100  00 01 02": an address and its entries as the jobs list them.
inline std::string Entries(const std::string& head, const std::vector<std::uint8_t>& bytes) {
  std::string line = head;
  for (const auto byte : bytes) line += " " + ByteToHex(byte);
  return line;
}

}  // namespace drelvan::test
