#pragma once

#include <cstddef>
#include <string>

#include "base/ChipDescription.h"
#include "jobs/HexText.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

// One of the chip's two arrays as the files and messages see it.
struct MemoryArea {
  Memory memory;
  std::size_t size;
  const char* name;    // "code memory", "EEPROM"
  const char* holder;  // what "holds 8192" in a message about a file that is too long
  const ChipDescription* chip;  // whose array it is
};

// The area of a chip's memory, its size from the chip's description.
constexpr MemoryArea AreaOf(const ChipDescription& chip, Memory memory) {
  return memory == Memory::Code ? MemoryArea{Memory::Code, chip.codeSize, "code memory", "the chip", &chip}
                                : MemoryArea{Memory::Data, chip.eepromSize, "EEPROM", "the EEPROM", &chip};
}

// How a message names all of an area: "the chip's 8 KB code memory (0000-1FFF)".
inline std::string Extent(const MemoryArea& area) {
  return "the chip's " + std::to_string(area.size / 1024) + " KB " + area.name + " (0000-" +
         AddressToHex(static_cast<std::uint16_t>(area.size - 1)) + ")";
}

}  // namespace drelvan
