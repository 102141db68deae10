#include "sim/InstructionDecoder.h"

namespace drelvan {

DecodedInstruction DecodeThreeByteAcInstruction(std::uint8_t second) {
  using Kind = DecodedInstruction::Kind;
  if (second == 0x53) return {Kind::ProgrammingEnable};
  if ((second & 0x07) == 0x04) return {Kind::ChipErase};
  if ((second & 0x07) == 0x07) {
    const unsigned programmed = ~static_cast<unsigned>(second);
    return {Kind::WriteLockBits, 0, (programmed >> 7 & 1U) | (programmed >> 5 & 2U) | (programmed >> 3 & 4U)};
  }
  return {};
}

std::unique_ptr<InstructionDecoder> MakeInstructionDecoder(const ChipDescription& chip) {
  switch (chip.format) {
    case InstructionFormat::HighAddressInOpcode: return MakeHighAddressInOpcodeDecoder(chip);
    case InstructionFormat::SixHighBitsInOpcode: return MakeSixHighBitsDecoder(chip);
    case InstructionFormat::OpcodeThenAddress: break;
  }
  return MakeOpcodeThenAddressDecoder(chip);
}

}  // namespace drelvan
