#include "sim/InstructionDecoder.h"

namespace drelvan {

namespace {

using Kind = DecodedInstruction::Kind;

// The AT89S51/52's set (1919D p. 27, Table 24-1; 2487D p. 20): four bytes, an opcode byte
// first. Programming Enable AC 53 xx xx; Chip Erase AC 100x xxxx; Write Lock Bits AC 1110 00 B1
// B2, the mode less one; Read and Write Program Memory 20 and 40, the high address in byte 2
// (xxx A12..A8 on the AT89S52, xxxx A11..A8 on the AT89S51), A7..A0 in byte 3; Read Lock Bits
// 24; Read Signature Bytes 28, its address in byte 2's A12..A8 and byte 3's A7; the page-mode
// read 30 and write 50, the page's high address in byte 2 and its bytes after.
constexpr std::uint8_t ReadByte = 0x20;
constexpr std::uint8_t ReadLock = 0x24;
constexpr std::uint8_t ReadSignatureByte = 0x28;
constexpr std::uint8_t ReadPageByte = 0x30;
constexpr std::uint8_t WriteByte = 0x40;
constexpr std::uint8_t WritePageByte = 0x50;

class OpcodeThenAddressDecoder : public InstructionDecoder {
 public:
  explicit OpcodeThenAddressDecoder(const ChipDescription& chip)
      : highMask_(static_cast<std::size_t>((1u << chip.codeAddressBits) - 1) >> 8), pageSize_(chip.pageSize) {}

  DecodedInstruction Decode(const InstructionBytes& bytes) const override {
    const std::uint8_t first = bytes[0];
    const std::uint8_t second = bytes[1];
    const std::size_t high = static_cast<std::size_t>(second & highMask_) << 8;
    switch (first) {
      case 0xAC:
        if (second == 0x53) return {Kind::ProgrammingEnable};
        if ((second & 0xE0) == 0x80) return {Kind::ChipErase};
        if ((second & 0xFC) == 0xE0) return {Kind::WriteLockBits, 0, 0, (second & 0x03) + 1};
        return {};
      case ReadByte: return {Kind::ReadCode, high | bytes[2]};
      case WriteByte: return {Kind::WriteCode, high | bytes[2]};
      case ReadLock: return {Kind::ReadLockBits};
      case ReadSignatureByte:
        return {Kind::ReadSignature, static_cast<std::size_t>(second & 0x1F) << 8 | (bytes[2] & 0x80)};
      case ReadPageByte: return pageSize_ ? DecodedInstruction{Kind::ReadPage, high} : DecodedInstruction{};
      case WritePageByte: return pageSize_ ? DecodedInstruction{Kind::WritePage, high} : DecodedInstruction{};
      default: return {};
    }
  }
  bool PollingRead(std::uint8_t first) const override { return first == ReadByte; }
  std::size_t PageBytes(std::uint8_t first) const override {
    return first == ReadPageByte || first == WritePageByte ? pageSize_ : 0;
  }

 private:
  std::size_t highMask_;
  std::size_t pageSize_;
};

}  // namespace

std::unique_ptr<InstructionDecoder> MakeOpcodeThenAddressDecoder(const ChipDescription& chip) {
  return std::make_unique<OpcodeThenAddressDecoder>(chip);
}

}  // namespace drelvan
