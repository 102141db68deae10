#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/MemoryArea.h"

namespace drelvan {

// One byte a file asks of one address.
struct AddressedByte {
  std::uint16_t address = 0;
  std::uint8_t value = 0;
  bool operator==(const AddressedByte&) const = default;
};
// In address order, each address once.
using AddressedBytes = std::vector<AddressedByte>;

// What a file asks of the area, read and checked whole by the flash jobs' strict readers: an
// Intel HEX file's data bytes, or an image's bytes 0..n-1. Throws DrelvanError.
AddressedBytes ReadHexFileBytes(const std::string& path, const MemoryArea& area);
AddressedBytes ReadImageFileBytes(const std::string& path, const MemoryArea& area);

struct HexProgram;  // jobs/IntelHexReader.h
// The data bytes of an Intel HEX file already read.
AddressedBytes ProgramBytes(const HexProgram& program);

// How the EEPROM jobs tell the two apart: Intel HEX when the name ends in .hex or .ihx (in any
// case), an image otherwise.
bool NamesIntelHexFile(const std::string& path);
AddressedBytes ReadEitherFileBytes(const std::string& path, const MemoryArea& area);

// The bytes 0..n-1 of an image read from the chip, as the same list.
AddressedBytes FromAddressZero(const std::vector<std::uint8_t>& bytes);

}  // namespace drelvan
