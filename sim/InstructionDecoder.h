#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/ChipDescription.h"
#include "base/InstructionBytes.h"

namespace drelvan {

// One serial programming instruction as a chip's own set reads it: what it asks and of which
// address. The simulated chip frames the bytes, times them and carries the instruction out; a
// decoder knows only the bit layout of one datasheet's instruction table.
struct DecodedInstruction {
  enum class Kind {
    None,  // none of this chip's instructions: another chip's format, or noise
    ProgrammingEnable,
    ChipErase,
    ReadCode,
    WriteCode,
    ReadData,
    WriteData,
    WriteLockBits,
    ReadLockBits,
    ReadSignature,
    ReadPage,   // a page-mode read: the header, then the page's bytes out
    WritePage,  // a page-mode write: the header, then the page's bytes in
  };
  Kind kind = Kind::None;
  // As the instruction carries it, its higher bits fallen off: a code or EEPROM byte, a
  // signature byte, or the first byte of a page.
  std::size_t address = 0;
  // Write Lock Bits: the bits it programs (LB1 in bit 0, LB2 in bit 1, LB3 in bit 2), on a chip
  // that names them one by one; the mode it asks (1 to 4), on a chip that takes the mode's number.
  unsigned lockBits = 0;
  int lockMode = 0;
};

class InstructionDecoder {
 public:
  virtual ~InstructionDecoder() = default;
  // What the bytes mean. Only the bytes before the last are looked at, and the last only for a
  // write's datum, so that a read is decoded before its answer is due.
  virtual DecodedInstruction Decode(const InstructionBytes& bytes) const = 0;
  // Whether an instruction opening with this byte is a read of a byte, the one instruction DATA
  // polling sends while a write cycle or an erase runs.
  virtual bool PollingRead(std::uint8_t first) const = 0;
  // The data bytes that follow a page instruction's two header bytes, for an instruction opening
  // with this byte; 0 when it is no page instruction (and on chips without page mode).
  virtual std::size_t PageBytes(std::uint8_t) const { return 0; }
};

// The AC instructions the AT89S8252 and the AT89S53 share (0401G p. 26, 0787E p. 21), by their
// second byte: AC 53 Programming Enable, AC xxxx x100 Chip Erase, AC LB1 LB2 LB3 x x 1 1 1
// Write Lock Bits (0 programs a bit); anything else is none of theirs.
DecodedInstruction DecodeThreeByteAcInstruction(std::uint8_t second);

// The decoder of the chip's instruction set, chosen by its description's format: the
// AT89S8252's, the AT89S53's or the AT89S51/52's.
std::unique_ptr<InstructionDecoder> MakeInstructionDecoder(const ChipDescription& chip);

// Each set on its own, for the chip of that format.
std::unique_ptr<InstructionDecoder> MakeHighAddressInOpcodeDecoder(const ChipDescription& chip);
std::unique_ptr<InstructionDecoder> MakeSixHighBitsDecoder(const ChipDescription& chip);
std::unique_ptr<InstructionDecoder> MakeOpcodeThenAddressDecoder(const ChipDescription& chip);

}  // namespace drelvan
