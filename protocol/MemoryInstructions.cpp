#include "protocol/MemoryInstructions.h"

#include <cstdio>
#include <string>

#include "base/DrelvanError.h"

namespace drelvan {

namespace {

constexpr std::size_t FormatLength(InstructionFormat format) {
  return format == InstructionFormat::OpcodeThenAddress ? 4 : 3;
}

// A description whose length and format disagree would send one chip's bytes framed as
// another's, so it gets none.
void RequireKnownSet(const ChipDescription& chip) {
  if (chip.instructionLength == FormatLength(chip.format)) return;
  throw DrelvanError(std::string("no encoding of the ") + chip.name + "'s " + std::to_string(chip.instructionLength) +
                     "-byte instructions");
}

std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
  return text;
}

// The address as the chip's instructions carry it: the bits above codeAddressBits fall off.
std::uint16_t CarriedCodeAddress(const ChipDescription& chip, std::uint16_t address) {
  return static_cast<std::uint16_t>(address & ((1u << chip.codeAddressBits) - 1));
}

constexpr std::uint8_t Low(std::uint16_t address) { return static_cast<std::uint8_t>(address & 0xFF); }
constexpr std::uint8_t High(std::uint16_t address) { return static_cast<std::uint8_t>(address >> 8); }

// The first byte of a code instruction in the AT89S53's format: A12..A8 in bits 7..3, A13 in
// bit 2, then the 2-bit opcode.
std::uint8_t SixHighBits(std::uint16_t carried, std::uint8_t opcode) {
  return static_cast<std::uint8_t>((High(carried) & 0x1F) << 3 | ((carried >> 13) & 1) << 2 | opcode);
}

// Code instructions of any format; EEPROM ones only in the AT89S8252's.
void RequireMemory(const ChipDescription& chip, Memory memory) {
  if (memory == Memory::Code) return;
  if (chip.eepromSize == 0) throw DrelvanError(std::string("the ") + chip.name + " has no EEPROM");
  if (chip.format != InstructionFormat::HighAddressInOpcode) {
    throw DrelvanError(std::string("no EEPROM instructions in the ") + chip.name + "'s set");
  }
}

void RequirePageMode(const ChipDescription& chip, std::uint16_t pageStart) {
  RequireKnownSet(chip);
  if (chip.pageSize == 0 || chip.format != InstructionFormat::OpcodeThenAddress) {
    throw DrelvanError(std::string("the ") + chip.name + " has no page mode");
  }
  if (pageStart % chip.pageSize != 0) {
    throw DrelvanError(std::string("a page of the ") + chip.name + " starts at a multiple of " +
                       std::to_string(chip.pageSize) + ", not at " + Hex4(pageStart));
  }
}

}  // namespace

Instruction ProgrammingEnableFor(const ChipDescription& chip) {
  RequireKnownSet(chip);
  if (chip.format == InstructionFormat::OpcodeThenAddress) return {0xAC, 0x53, 0x00, 0x00};
  return {0xAC, 0x53, 0x00};
}

bool EnableAnswerProvesChip(const ChipDescription& chip, std::uint8_t answer) {
  return chip.enableAnswer.has_value() && answer == *chip.enableAnswer;
}

// The families share only the first byte: 100x xxxx against xxxx x100.
Instruction ChipEraseFor(const ChipDescription& chip) {
  RequireKnownSet(chip);
  if (chip.format == InstructionFormat::OpcodeThenAddress) return {0xAC, 0x80, 0x00, 0x00};
  return {0xAC, 0x04, 0x00};
}

Instruction ReadInstruction(const ChipDescription& chip, Memory memory, std::uint16_t address) {
  RequireKnownSet(chip);
  RequireMemory(chip, memory);
  if (memory == Memory::Data) return {ReadDataMemoryHigh(address), Low(address), 0x00};
  const std::uint16_t carried = CarriedCodeAddress(chip, address);
  switch (chip.format) {
    case InstructionFormat::HighAddressInOpcode: return {ReadCodeMemoryHigh(carried), Low(carried), 0x00};
    case InstructionFormat::SixHighBitsInOpcode: return {SixHighBits(carried, 0x01), Low(carried), 0x00};
    case InstructionFormat::OpcodeThenAddress: break;
  }
  return {0x20, High(carried), Low(carried), 0x00};
}

Instruction WriteInstruction(const ChipDescription& chip, Memory memory, std::uint16_t address, std::uint8_t data) {
  RequireKnownSet(chip);
  RequireMemory(chip, memory);
  if (memory == Memory::Data) return {WriteDataMemoryHigh(address), Low(address), data};
  const std::uint16_t carried = CarriedCodeAddress(chip, address);
  switch (chip.format) {
    case InstructionFormat::HighAddressInOpcode: return {WriteCodeMemoryHigh(carried), Low(carried), data};
    case InstructionFormat::SixHighBitsInOpcode: return {SixHighBits(carried, 0x02), Low(carried), data};
    case InstructionFormat::OpcodeThenAddress: break;
  }
  return {0x40, High(carried), Low(carried), data};
}

Instruction WriteLockBits(const ChipDescription& chip, int mode) {
  RequireKnownSet(chip);
  if (mode < chip.firstLockMode || mode > chip.lastLockMode) {
    throw DrelvanError("lock mode " + std::to_string(mode) + " does not exist on the " + chip.name +
                       "; the modes that lock are " + chip.LockModeList(", ", " and "));
  }
  const std::uint8_t second = chip.lockEncoding == LockEncoding::ModeNumber
                                  ? static_cast<std::uint8_t>(0xE0 | (mode - 1))
                                  : LockBitsByte(mode);
  if (chip.format == InstructionFormat::OpcodeThenAddress) return {0xAC, second, 0x00, 0x00};
  return {0xAC, second, 0x00};
}

std::vector<int> LockModesToReach(const ChipDescription& chip, int mode) {
  if (!chip.lockModesInTurn) return {mode};
  std::vector<int> modes;
  for (int each = chip.firstLockMode; each <= mode; ++each) modes.push_back(each);
  return modes;
}

// Byte 2 is xxx A12..A8 and byte 3 A7 xxx xxx0, as the datasheets' D revisions print them.
Instruction ReadSignature(const ChipDescription& chip, std::uint16_t address) {
  RequireKnownSet(chip);
  if (!chip.signature || chip.format != InstructionFormat::OpcodeThenAddress) {
    throw DrelvanError(std::string("the ") + chip.name + " has no signature to read in serial mode");
  }
  return {0x28, static_cast<std::uint8_t>(High(address) & 0x1F), static_cast<std::uint8_t>(address & 0x80), 0x00};
}

PageHeader WritePageHeader(const ChipDescription& chip, std::uint16_t pageStart) {
  RequirePageMode(chip, pageStart);
  return {0x50, High(CarriedCodeAddress(chip, pageStart))};
}

PageHeader ReadPageHeader(const ChipDescription& chip, std::uint16_t pageStart) {
  RequirePageMode(chip, pageStart);
  return {0x30, High(CarriedCodeAddress(chip, pageStart))};
}

}  // namespace drelvan
