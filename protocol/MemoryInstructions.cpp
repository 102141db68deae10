#include "protocol/MemoryInstructions.h"

namespace drelvan {

Instruction ReadInstruction(Memory memory, std::uint16_t address) {
  const std::uint8_t first = memory == Memory::Code ? ReadCodeMemoryHigh(address) : ReadDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), 0x00};
}

Instruction WriteInstruction(Memory memory, std::uint16_t address, std::uint8_t data) {
  const std::uint8_t first = memory == Memory::Code ? WriteCodeMemoryHigh(address) : WriteDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), data};
}

}  // namespace drelvan
