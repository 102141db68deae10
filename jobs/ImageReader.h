#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drelvan {

// Reads a raw binary image: byte k of the file is the byte for code address k. An image larger
// than the chip's 8192 bytes would wrap onto address 0 and overwrite the program, so it is an
// error ("image.bin is 8200 bytes; the chip holds 8192"). An empty file is a valid image.
std::vector<std::uint8_t> ReadImageFile(const std::string& path);

struct MemoryArea;
// The same for either array: "eeprom.bin is 3000 bytes; the EEPROM holds 2048".
std::vector<std::uint8_t> ReadImageFileFor(const std::string& path, const MemoryArea& area);

}  // namespace drelvan
