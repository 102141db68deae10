#include "sim/InstructionDecoder.h"

namespace drelvan {

std::unique_ptr<InstructionDecoder> MakeInstructionDecoder(const ChipDescription& chip) {
  switch (chip.format) {
    case InstructionFormat::HighAddressInOpcode: return MakeHighAddressInOpcodeDecoder(chip);
    case InstructionFormat::SixHighBitsInOpcode: return MakeSixHighBitsDecoder(chip);
    case InstructionFormat::OpcodeThenAddress: break;
  }
  return MakeOpcodeThenAddressDecoder(chip);
}

}  // namespace drelvan
