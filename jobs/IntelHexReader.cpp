#include "jobs/IntelHexReader.h"

#include <cstdio>
#include <optional>

#include "base/ChipDescription.h"
#include "base/DrelvanError.h"
#include "jobs/FileInput.h"
#include "jobs/HexText.h"
#include "jobs/MemoryArea.h"

namespace drelvan {

namespace {

// No sensible Intel HEX file for a chip's few kilobytes comes near this; the limit keeps a
// runaway file finite.
constexpr std::size_t MaxHexFileBytes = 16 * 1024 * 1024;
constexpr std::size_t MaxRecordLength = 2 * 255 + 11;
constexpr char CtrlZ = 26;

enum RecordType : std::uint8_t {
  Data = 0x00,
  EndOfFile = 0x01,
  ExtendedSegmentAddress = 0x02,
  StartSegmentAddress = 0x03,
  ExtendedLinearAddress = 0x04,
  StartLinearAddress = 0x05,
};

std::string DescribeChar(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code >= 0x21 && code < 0x7F) return std::string("'") + c + "'";
  if (code == ' ') return "a blank";
  if (code == '\t') return "a tab";
  return "the byte " + ByteToHex(code);
}

class Reader {
 public:
  Reader(std::string_view text, const std::string& name, const MemoryArea& area)
      : text_(text), name_(name), area_(area), last_(area.size - 1), owner_(area.size, 0), value_(area.size, 0) {}

  HexProgram Read() {
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text_.size() && text_[pos] != CtrlZ) {
      ++lineNumber;
      std::size_t end = pos;
      while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n' && text_[end] != CtrlZ) {
        ++end;
      }
      const std::string_view line = text_.substr(pos, end - pos);
      if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') {
        pos = end + 2;
      } else if (end < text_.size() && text_[end] != CtrlZ) {
        pos = end + 1;
      } else {
        pos = end;
      }
      if (ReadLine(lineNumber, line)) return std::move(program_);
    }
    const std::size_t where = lineNumber == 0 ? 1 : lineNumber + (EndsWithLineBreak(pos) ? 1 : 0);
    Fail(where, "the file ends without an end-of-file record (:00000001FF)");
  }

 private:
  bool EndsWithLineBreak(std::size_t pos) const {
    return pos > 0 && (text_[pos - 1] == '\n' || text_[pos - 1] == '\r');
  }

  [[noreturn]] void Fail(std::size_t line, const std::string& what) const {
    throw DrelvanError(name_ + ", line " + std::to_string(line) + ": " + what);
  }

  // Checks one line and keeps its record; true once the end-of-file record has been read.
  bool ReadLine(std::size_t lineNumber, std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) return false;
    if (line[0] != ':') Fail(lineNumber, "a record must start with ':', found " + DescribeChar(line[0]));
    if (line.size() > MaxRecordLength) {
      Fail(lineNumber, "the line is " + std::to_string(line.size()) +
                           " characters long; no record is longer than " +
                           std::to_string(MaxRecordLength));
    }
    for (std::size_t i = 1; i < line.size(); ++i) {
      if (!HexDigitValue(line[i])) {
        Fail(lineNumber, DescribeChar(line[i]) + " in column " + std::to_string(i + 1) +
                             " is not a hexadecimal digit");
      }
    }
    if (line.size() < 11) {
      Fail(lineNumber, "the record is " + std::to_string(line.size()) +
                           " characters long; the shortest record has 11");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i + 1 < line.size(); i += 2) bytes.push_back(*HexPairToByte(line.substr(i, 2)));
    const std::size_t count = bytes[0];
    if (line.size() != 2 * count + 11) {
      Fail(lineNumber, "the record is " + std::to_string(line.size()) +
                           " characters long; a byte count of " + ByteToHex(static_cast<int>(count)) +
                           " needs " + std::to_string(2 * count + 11));
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) sum += bytes[i];
    const int expected = static_cast<int>((0x100 - (sum & 0xFF)) & 0xFF);
    if (bytes.back() != expected) {
      Fail(lineNumber, "the checksum is " + ByteToHex(bytes.back()) + "; the record's bytes need " +
                           ByteToHex(expected));
    }

    const auto address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    const std::uint8_t type = bytes[3];
    const std::vector<std::uint8_t> data(bytes.begin() + 4, bytes.end() - 1);
    switch (type) {
      case Data:
        KeepData(lineNumber, segmentBase_ + address, data);
        return false;
      case EndOfFile:
        if (!data.empty()) {
          Fail(lineNumber, "the end-of-file record carries " + std::to_string(data.size()) +
                               " data bytes; it must carry none");
        }
        program_.records.push_back(HexRecord{lineNumber, address, {}, true});
        return true;
      case ExtendedSegmentAddress:
      case ExtendedLinearAddress:
        CheckExtendedAddress(lineNumber, type, data);
        return false;
      case StartSegmentAddress:
      case StartLinearAddress:
        if (data.size() != 4) {
          Fail(lineNumber, "a start address record carries 4 data bytes, this one " +
                               std::to_string(data.size()));
        }
        return false;  // the chip starts at 0000 after reset; nothing to write
      default:
        Fail(lineNumber, "record type " + ByteToHex(type) + " is not an Intel HEX record type");
    }
  }

  void CheckExtendedAddress(std::size_t lineNumber, std::uint8_t type,
                            const std::vector<std::uint8_t>& data) {
    const char* kind = type == ExtendedLinearAddress ? "extended linear" : "extended segment";
    if (data.size() != 2) {
      Fail(lineNumber, std::string("an ") + kind + " address record carries 2 data bytes, this one " +
                           std::to_string(data.size()));
    }
    const auto value = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    // A segment is 16 bytes: one that starts inside the chip moves the records after it there
    // (a linker that places code in paragraphs writes them). A linear address counts 64 KB.
    const std::size_t base = type == ExtendedLinearAddress ? std::size_t{value} << 16 : std::size_t{value} << 4;
    if (base > last_) {
      Fail(lineNumber, std::string("the ") + kind + " address " + AddressToHex(value) + " lies beyond " +
                           Extent(area_));
    }
    segmentBase_ = base;
  }

  // An address as a listing shows it; past FFFF (a record at FFFF, or one a segment moved) with
  // its fifth digit, not wrapped to 0000.
  static std::string WideHex(std::size_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "%04zX", address);
    return text;
  }

  void KeepData(std::size_t lineNumber, std::size_t address, const std::vector<std::uint8_t>& data) {
    if (!data.empty()) {
      const std::size_t last = address + data.size() - 1;
      if (last > last_) {
        Fail(lineNumber, "the record's bytes " + WideHex(address) + "-" + WideHex(last) + " reach beyond " +
                             Extent(area_));
      }
      for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t at = address + i;
        if (owner_[at] != 0 && value_[at] != data[i]) {
          Fail(lineNumber, "byte " + AddressToHex(static_cast<std::uint16_t>(at)) + " is " +
                               ByteToHex(data[i]) + " here but " + ByteToHex(value_[at]) + " in line " +
                               std::to_string(owner_[at]));
        }
        owner_[at] = lineNumber;
        value_[at] = data[i];
      }
    } else if (address > last_) {
      Fail(lineNumber, "address " + WideHex(address) + " lies beyond " + Extent(area_));
    }
    program_.records.push_back(HexRecord{lineNumber, static_cast<std::uint16_t>(address), data, false});
  }

  std::string_view text_;
  const std::string& name_;
  const MemoryArea& area_;
  const std::size_t last_;  // the area's last address
  std::size_t segmentBase_ = 0;  // from the last extended address record
  HexProgram program_;
  std::vector<std::size_t> owner_;  // line that gave each byte, 0 for none
  std::vector<std::uint8_t> value_;
};

}  // namespace

std::size_t HexProgram::DataBytes() const {
  std::size_t total = 0;
  for (const HexRecord& record : records) total += record.data.size();
  return total;
}

HexProgram ParseIntelHex(std::string_view text, const std::string& name, const MemoryArea& area) {
  return Reader(text, name, area).Read();
}

HexProgram ReadIntelHexFileFor(const std::string& path, const MemoryArea& area) {
  const FileBytes file = ReadFileBytes(path, MaxHexFileBytes);
  const std::string name = DisplayName(path);
  if (!file.complete) {
    const std::string kb = std::to_string(area.chip->codeSize / 1024);
    const bool vowel = kb[0] == '8' || kb == "11" || kb == "18";  // said "eight", "eleven", "eighteen"
    throw DrelvanError(name + " is larger than 16 MiB; no Intel HEX file for " + (vowel ? "an " : "a ") + kb +
                       " KB chip is");
  }
  const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
  return ParseIntelHex(text, name, area);
}

}  // namespace drelvan
