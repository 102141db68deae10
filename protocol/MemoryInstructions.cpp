#include "protocol/MemoryInstructions.h"

#include <string>

#include "base/DrelvanError.h"

namespace drelvan {

namespace {

// The AT89S8252's set is the only one known; a chip of another length would get its bytes
// wrong, so it gets none.
void RequireKnownSet(const ChipDescription& chip) {
  if (chip.instructionLength == At89s8252.instructionLength) return;
  throw DrelvanError(std::string("no encoding of the ") + chip.name + "'s " + std::to_string(chip.instructionLength) +
                     "-byte instructions");
}

}  // namespace

// The AT89S8252's, as its instruction table writes them.
Instruction ProgrammingEnableFor(const ChipDescription& chip) {
  RequireKnownSet(chip);
  return {0xAC, 0x53, 0x00};
}

Instruction ChipEraseFor(const ChipDescription& chip) {
  RequireKnownSet(chip);
  return {0xAC, 0x04, 0x00};
}

Instruction ReadInstruction(const ChipDescription& chip, Memory memory, std::uint16_t address) {
  RequireKnownSet(chip);
  const std::uint8_t first = memory == Memory::Code ? ReadCodeMemoryHigh(address) : ReadDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), 0x00};
}

Instruction WriteInstruction(const ChipDescription& chip, Memory memory, std::uint16_t address, std::uint8_t data) {
  RequireKnownSet(chip);
  const std::uint8_t first = memory == Memory::Code ? WriteCodeMemoryHigh(address) : WriteDataMemoryHigh(address);
  return {first, static_cast<std::uint8_t>(address & 0xFF), data};
}

Instruction WriteLockBits(const ChipDescription& chip, int mode) {
  RequireKnownSet(chip);
  return {0xAC, LockBitsByte(mode), 0x00};
}

}  // namespace drelvan
