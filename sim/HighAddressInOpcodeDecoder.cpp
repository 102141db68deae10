#include "sim/InstructionDecoder.h"

namespace drelvan {

namespace {

using Kind = DecodedInstruction::Kind;

// The AT89S8252's set (0401G p. 26): three bytes, or as many as the description frames, of
// which the first two and the last count. Read Code Memory is aaaa a001, Write Code Memory
// aaaa a010 (A12..A8 in bits 7..3), Read Data Memory 00aa a101, Write Data Memory 00aa a110
// (A10..A8), then the low address; AC 53 is Programming Enable, AC xxxx x100 Chip Erase and
// AC LB1 LB2 LB3 x x 1 1 1 Write Lock Bits, 0 programming a bit.
bool ReadsCode(std::uint8_t first) { return (first & 0x07) == 0x01; }
bool ReadsData(std::uint8_t first) { return (first & 0xC7) == 0x05; }
bool WritesCode(std::uint8_t first) { return (first & 0x07) == 0x02; }
bool WritesData(std::uint8_t first) { return (first & 0xC7) == 0x06; }

class HighAddressInOpcodeDecoder : public InstructionDecoder {
 public:
  DecodedInstruction Decode(const InstructionBytes& bytes) const override {
    const std::uint8_t first = bytes[0];
    const std::uint8_t second = bytes[1];
    const std::size_t low = second;
    if (first == 0xAC) return DecodeThreeByteAcInstruction(second);
    const std::size_t codeHigh = static_cast<std::size_t>((first >> 3) & 0x1F) << 8;
    const std::size_t dataHigh = static_cast<std::size_t>((first >> 3) & 0x07) << 8;
    if (ReadsCode(first)) return {Kind::ReadCode, codeHigh | low};
    if (WritesCode(first)) return {Kind::WriteCode, codeHigh | low};
    if (ReadsData(first)) return {Kind::ReadData, dataHigh | low};
    if (WritesData(first)) return {Kind::WriteData, dataHigh | low};
    return {};
  }
  bool PollingRead(std::uint8_t first) const override { return ReadsCode(first) || ReadsData(first); }
};

}  // namespace

std::unique_ptr<InstructionDecoder> MakeHighAddressInOpcodeDecoder(const ChipDescription&) {
  return std::make_unique<HighAddressInOpcodeDecoder>();
}

}  // namespace drelvan
