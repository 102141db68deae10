#include "cli/JobInput.h"

#include <cctype>

#include "jobs/FileInput.h"
#include "jobs/ImageReader.h"
#include "jobs/MemoryArea.h"

namespace drelvan::cli {

bool LooksLikeIntelHex(const std::vector<std::uint8_t>& bytes) {
  bool records = false;
  std::size_t lineStart = 0;
  // Runs one step past the last byte, so that a last line without a newline is checked too.
  for (std::size_t at = 0; at <= bytes.size(); ++at) {
    if (at < bytes.size() && bytes[at] != '\n') continue;
    std::size_t end = at;
    if (end > lineStart && bytes[end - 1] == '\r') --end;
    // A record is at least ":LLAAAATTCC".
    if (end > lineStart) {
      // Eleven is the colon plus 2 + 4 + 2 + 2 digits, a record without data such as
      // ":00000001FF". Record lengths and checksums are not compared.
      if (bytes[lineStart] != ':' || end - lineStart < 11) return false;
      for (std::size_t i = lineStart + 1; i < end; ++i) {
        if (std::isxdigit(bytes[i]) == 0) return false;
      }
      records = true;
    }
    lineStart = at + 1;
  }
  // Still false for an empty file or one of blank lines alone.
  return records;
}

JobInput ReadJobInput(const CliOptions& options) {
  JobInput input;
  const std::string& file = options.file;
  const MemoryArea code = AreaOf(options.Target(), Memory::Code);
  const MemoryArea eeprom = AreaOf(options.Target(), Memory::Data);
  switch (options.job) {
    case JobKind::FlashHex:
      input.program = ReadIntelHexFileFor(file, code);
      input.bytes = ProgramBytes(*input.program);
      break;
    case JobKind::FlashBin:
      input.image = ReadImageFileFor(file, code);
      input.bytes = FromAddressZero(*input.image);
      if (LooksLikeIntelHex(*input.image)) {
        input.warning = "warning: " + DisplayName(file) + " looks like Intel HEX; flashing its " +
                        std::to_string(input.image->size()) + " characters as bytes; flash-hex reads Intel HEX";
      }
      break;
    case JobKind::VerifyHex: input.bytes = ReadHexFileBytes(file, code); break;
    case JobKind::VerifyBin: input.bytes = ReadImageFileBytes(file, code); break;
    case JobKind::EepromWrite:
    case JobKind::EepromVerify: {
      input.bytes = ReadEitherFileBytes(file, eeprom);
      std::vector<std::uint8_t> raw;
      for (const AddressedByte& byte : input.bytes) raw.push_back(byte.value);
      if (!NamesIntelHexFile(file) && LooksLikeIntelHex(raw)) {
        input.warning = "warning: " + DisplayName(file) + " looks like Intel HEX; taking its " +
                        std::to_string(raw.size()) + " characters as bytes; the EEPROM jobs read Intel HEX from " +
                        "a name that ends in .hex or .ihx";
      }
      break;
    }
    default: break;  // erase, lock and the reading jobs read no file
  }
  return input;
}

}  // namespace drelvan::cli
