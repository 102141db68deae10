#pragma once

#include <cstddef>

#include "protocol/MemoryInstructions.h"

namespace drelvan {

// One of the chip's two arrays as the files and messages see it.
struct MemoryArea {
  Memory memory;
  std::size_t size;
  const char* extent;  // how a message names all of it
  const char* holder;  // what "holds 8192" in a message about a file that is too long
};

inline constexpr MemoryArea CodeArea{Memory::Code, 8192, "the chip's 8 KB code memory (0000-1FFF)", "the chip"};
inline constexpr MemoryArea EepromArea{Memory::Data, 2048, "the chip's 2 KB EEPROM (0000-07FF)", "the EEPROM"};

}  // namespace drelvan
