/*
 * Turns a hex file, an image file or bytes already in memory into one list of addresses and
 * values. Each file path goes with its memory area to the reader of its format, and the code here
 * only reshapes what comes back. Which reader is used rests on the file's name alone, not its
 * content.
 */
#include "jobs/AddressedBytes.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "jobs/ImageReader.h"
#include "jobs/IntelHexReader.h"

namespace drelvan {

AddressedBytes ReadHexFileBytes(const std::string& path, const MemoryArea& area) {
  return ProgramBytes(ReadIntelHexFileFor(path, area));
}

AddressedBytes ProgramBytes(const HexProgram& program) {
  // The reader has refused a byte given twice with two values; the same value twice is one byte.
  std::map<std::uint16_t, std::uint8_t> byAddress;
  // Records may come in any address order; the map's key order is what sorts the list.
  for (const HexRecord& record : program.records) {
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      byAddress[static_cast<std::uint16_t>(record.address + i)] = record.data[i];
    }
  }
  AddressedBytes bytes;
  bytes.reserve(byAddress.size());
  for (const auto& [address, value] : byAddress) bytes.push_back({address, value});
  return bytes;
}

AddressedBytes ReadImageFileBytes(const std::string& path, const MemoryArea& area) {
  return FromAddressZero(ReadImageFileFor(path, area));
}

bool NamesIntelHexFile(const std::string& path) {
  const auto dot = path.find_last_of('.');
  // A dot in a directory's name starts no extension: in "out.hex/image" a slash follows the last
  // dot, so the file counts as an image.
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return false;
  std::string extension = path.substr(dot + 1);
  // tolower is undefined for a negative char, hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "hex" || extension == "ihx";
}

AddressedBytes ReadEitherFileBytes(const std::string& path, const MemoryArea& area) {
  return NamesIntelHexFile(path) ? ReadHexFileBytes(path, area) : ReadImageFileBytes(path, area);
}

AddressedBytes FromAddressZero(const std::vector<std::uint8_t>& bytes) {
  AddressedBytes result(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) result[i] = {static_cast<std::uint16_t>(i), bytes[i]};
  return result;
}

}  // namespace drelvan
