#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drelvan {

// Reads a raw binary image for one of a chip's arrays (jobs/MemoryArea.h): byte k of the file is
// the byte for address k. An image larger than the area would wrap onto address 0 and overwrite
// the program, so it is an error ("image.bin is 8200 bytes; the chip holds 8192", "eeprom.bin is
// 3000 bytes; the EEPROM holds 2048"). An empty file is a valid image.
struct MemoryArea;
std::vector<std::uint8_t> ReadImageFileFor(const std::string& path, const MemoryArea& area);

// A file that must fill the area exactly, as an option that gives a simulated chip its memory
// takes it: "eeprom.bin is 100 bytes; --eeprom-in takes the chip's whole 2048-byte EEPROM". what
// names the area in that text ("memory", "EEPROM").
std::vector<std::uint8_t> ReadWholeAreaFile(const std::string& path, const MemoryArea& area, const std::string& option,
                                            const std::string& what);

}  // namespace drelvan
