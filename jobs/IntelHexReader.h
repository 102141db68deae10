#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drelvan {

// A record the job writes and lists: a data record (possibly of no bytes), or the end-of-file
// record that closes the listing.
struct HexRecord {
  std::size_t line = 0;  // 1-based line of the file
  std::uint16_t address = 0;
  std::vector<std::uint8_t> data;
  bool endOfFile = false;
};

struct HexProgram {
  std::vector<HexRecord> records;  // file order; the last one is the end-of-file record
  std::size_t DataBytes() const;
};

// Reads and checks a whole Intel HEX text for one of a chip's arrays (jobs/MemoryArea.h): every
// line a complete record with a correct checksum, every byte inside the area (0000-1FFF for the
// AT89S8252's 8 KB of code, 0000-07FF for its 2 KB EEPROM), no byte given twice with different
// values, an end-of-file record at the end. Throws DrelvanError "<name>, line N: <what is wrong>".
struct MemoryArea;
HexProgram ParseIntelHex(std::string_view text, const std::string& name, const MemoryArea& area);
// The same for a file, named in messages by its file name.
HexProgram ReadIntelHexFileFor(const std::string& path, const MemoryArea& area);

}  // namespace drelvan
