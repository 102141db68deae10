#include "links/bridge/FirmwareImage.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/DrelvanError.h"
#include "base/Utf8Path.h"

namespace drelvan {

namespace {

// Far beyond any Intel HEX file of 32 KB (about 90 KB); keeps a runaway file finite.
constexpr std::size_t MostFileBytes = 4 * 1024 * 1024;
constexpr std::size_t ApplicationBytes = BoardFlashBytes - OptibootBytes;

std::string Hex(std::size_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*zX", digits, value);
  return text;
}

std::optional<unsigned> HexByte(std::string_view text, std::size_t at) {
  if (at + 2 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 2; ++i) {
    const char c = text[i];
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else return std::nullopt;
  }
  return value;
}

}  // namespace

std::vector<std::uint8_t> ParseFirmwareHex(std::string_view text, const std::string& name) {
  std::vector<std::uint8_t> image;
  std::vector<bool> given;
  std::size_t base = 0;
  bool ended = false;
  std::size_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string where = name + ", line " + std::to_string(lineNumber) + ": ";
    if (ended) throw DrelvanError(where + "a record after the end-of-file record");
    if (line[0] != ':') throw DrelvanError(where + "not an Intel HEX record (it does not start with ':')");
    std::vector<unsigned> bytes;
    for (std::size_t at = 1; at < line.size(); at += 2) {
      const std::optional<unsigned> byte = HexByte(line, at);
      if (!byte) throw DrelvanError(where + "not two hexadecimal digits at column " + std::to_string(at + 1));
      bytes.push_back(*byte);
    }
    if (bytes.size() < 5 || bytes.size() != bytes[0] + 5u) throw DrelvanError(where + "the record's length does not match its bytes");
    unsigned sum = 0;
    for (const unsigned byte : bytes) sum += byte;
    if ((sum & 0xFF) != 0) throw DrelvanError(where + "the checksum does not match");
    const std::size_t count = bytes[0];
    const std::size_t address = bytes[1] << 8 | bytes[2];
    const unsigned type = bytes[3];
    switch (type) {
      case 0x00:
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t at = base + address + i;
          if (at >= ApplicationBytes) {
            throw DrelvanError(where + "a byte at " + Hex(at, 4) + ", past the ATmega328P's " +
                               std::to_string(ApplicationBytes) + " bytes below its bootloader (0000-" +
                               Hex(ApplicationBytes - 1, 4) + ")");
          }
          const auto value = static_cast<std::uint8_t>(bytes[4 + i]);
          if (image.size() <= at) {
            image.resize(at + 1, 0xFF);
            given.resize(at + 1, false);
          }
          if (given[at] && image[at] != value) throw DrelvanError(where + "the byte at " + Hex(at, 4) + " given again, differently");
          image[at] = value;
          given[at] = true;
        }
        break;
      case 0x01: ended = true; break;
      case 0x02:
        if (count != 2) throw DrelvanError(where + "an extended segment address of " + std::to_string(count) + " bytes");
        base = (bytes[4] << 8 | bytes[5]) << 4;
        break;
      case 0x04:
        if (count != 2) throw DrelvanError(where + "an extended linear address of " + std::to_string(count) + " bytes");
        base = static_cast<std::size_t>(bytes[4] << 8 | bytes[5]) << 16;
        break;
      case 0x03:
      case 0x05: break;  // where a CPU of another family would start: the AVR starts at 0
      default: throw DrelvanError(where + "a record of unknown type " + Hex(type, 2));
    }
  }
  if (!ended) throw DrelvanError(name + ": no end-of-file record: the file is cut short");
  if (image.empty()) throw DrelvanError(name + ": no data bytes: there is no firmware in it to install");
  return image;
}

std::vector<std::uint8_t> ReadFirmwareHexFile(const std::string& path) {
  std::ifstream file(Utf8Path(path), std::ios::binary);
  if (!file) throw DrelvanError("cannot read " + path);
  std::string text;
  text.resize(MostFileBytes + 1);
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) throw DrelvanError("cannot read " + path);
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > MostFileBytes) throw DrelvanError(path + " is larger than 4 MiB; no firmware's Intel HEX file is");
  return ParseFirmwareHex(text, path);
}

}  // namespace drelvan
