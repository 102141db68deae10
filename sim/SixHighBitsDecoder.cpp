#include "sim/InstructionDecoder.h"

namespace drelvan {

namespace {

using Kind = DecodedInstruction::Kind;

// The AT89S53's set (0787E p. 21): three bytes. Read Code Memory is A12 A11 A10 A9 A8 A13 0 1,
// Write Code Memory the same with 1 0, then the low address: A13 sits in bit 2, below A8. AC 53
// is Programming Enable, AC xxxx x100 Chip Erase, AC LB1 LB2 LB3 x x 1 1 1 Write Lock Bits (0
// programs a bit). Opcode 00 and 11 are nothing; so the AT89S8252's Read and Write Data
// (00aaa101, 00aaa110) read and write code at 2000H up.
bool ReadsCode(std::uint8_t first) { return (first & 0x03) == 0x01; }
bool WritesCode(std::uint8_t first) { return (first & 0x03) == 0x02; }

class SixHighBitsDecoder : public InstructionDecoder {
 public:
  DecodedInstruction Decode(const InstructionBytes& bytes) const override {
    const std::uint8_t first = bytes[0];
    const std::uint8_t second = bytes[1];
    if (first == 0xAC) return DecodeThreeByteAcInstruction(second);
    const std::size_t address = static_cast<std::size_t>((first >> 2) & 0x01) << 13 |
                                static_cast<std::size_t>((first >> 3) & 0x1F) << 8 | second;
    if (ReadsCode(first)) return {Kind::ReadCode, address};
    if (WritesCode(first)) return {Kind::WriteCode, address};
    return {};
  }
  bool PollingRead(std::uint8_t first) const override { return ReadsCode(first); }
};

}  // namespace

std::unique_ptr<InstructionDecoder> MakeSixHighBitsDecoder(const ChipDescription&) {
  return std::make_unique<SixHighBitsDecoder>();
}

}  // namespace drelvan
