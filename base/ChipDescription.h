#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace drelvan {

// A chip as the program sees it: the size and bounds of its two arrays, the length of its
// instructions, how each job takes it into programming mode, the lock modes it can be put in,
// and the waits the program gives it. Every layer that needs one of these takes it from the
// description it is handed, so a figure is never written out twice. The simulated chip takes its
// sizes from it too, but keeps a timing model of its own: it is there to check these waits, not
// to repeat them.

// What a job's way in moves on the chip, before Programming Enable.
enum class ChipPin { Reset, Clock, DataIn };

// One step of a way in: a pin to a level, then a wait.
struct EntryStep {
  ChipPin pin = ChipPin::Reset;
  bool high = true;
  double thenWaitMs = 0;
};

// A job's way in, as its steps in order; Programming Enable follows the last.
struct EntrySequence {
  std::array<EntryStep, 4> steps{};
  std::size_t count = 0;
  const EntryStep* begin() const { return steps.data(); }
  const EntryStep* end() const { return steps.data() + count; }
};

// How the chip lays out its instructions: where the address goes and how long each is.
enum class InstructionFormat {
  // Three bytes, A12..A8 in the first byte's bits 7..3 above a 3-bit opcode, then the low
  // address and the data; EEPROM instructions 00aaa101 and 00aaa110 (the AT89S8252).
  HighAddressInOpcode,
  // Three bytes, A12..A8 and then A13 in the first byte's bits 7..2 above a 2-bit opcode (read
  // 01, write 10), then the low address and the data (the AT89S53). 00aaa110, an S8252 EEPROM
  // write, is a code write here.
  SixHighBitsInOpcode,
  // Four bytes: an opcode byte, the high address, the low address, the data; Programming
  // Enable's fourth byte answers; page instructions of 2 + pageSize bytes (the AT89S51/52).
  OpcodeThenAddress,
};

// How Write Lock Bits names what to program.
enum class LockEncoding {
  BitPerLockBit,  // LB1 LB2 LB3 in bits 7..5 (0: program) and 1 1 1, every bit of the mode at once
  ModeNumber,     // 1110 00 B1 B2: the mode less one, one mode an instruction
};

// The chip's serial signature: its bytes and where Read Signature Bytes finds each.
struct ChipSignature {
  std::array<std::uint8_t, 3> bytes{};      // maker, device, and the third
  std::array<std::uint16_t, 3> addresses{};  // as Read Signature Bytes takes them, in that order
  // Where an older revision of the datasheet puts the device byte, tried when the first answers
  // neither the chip's device byte nor another known one.
  std::uint16_t olderDeviceAddress = 0;
  // From this lock mode on the signature may not be readable (older revisions say so; newer ones
  // say nothing): a chip that answers Programming Enable but gives no maker byte may be locked.
  int hiddenFromLockMode = 0;
};

// The longest a byte write takes, where the datasheet bounds it: crystalPeriods tCLCL + ms.
struct WriteCycleBound {
  double crystalPeriods = 0;
  double ms = 0;
};

struct ChipDescription {
  const char* name = "";  // as --chip takes it
  // The flash code memory and the data EEPROM, each from address 0.
  std::size_t codeSize = 0;
  std::size_t eepromSize = 0;
  std::uint16_t LastCodeAddress() const { return static_cast<std::uint16_t>(codeSize - 1); }
  std::uint16_t LastEepromAddress() const { return static_cast<std::uint16_t>(eepromSize - 1); }
  // Bytes in one serial programming instruction; a read's answer is its last. The format says
  // what they hold; it and the length must agree, or the chip gets no instruction at all.
  std::size_t instructionLength = 3;
  InstructionFormat format = InstructionFormat::HighAddressInOpcode;
  // The code address bits an instruction carries; the higher ones fall off, so an address past
  // them reaches the chip less 2^codeAddressBits. The jobs bound addresses to codeSize first.
  int codeAddressBits = 13;
  // The byte on MISO during Programming Enable's last byte that proves the chip is there and in
  // programming mode; none where the chip answers nothing.
  std::optional<std::uint8_t> enableAnswer{};
  // The serial signature, where the chip has one.
  std::optional<ChipSignature> signature{};
  // Bytes of a page-mode write or read, 0 where the chip has no page mode. A page starts at a
  // multiple of it and is always sent whole.
  std::size_t pageSize = 0;
  // The ways in of the erase, of every job that programs or reads, and of flash bin.
  EntrySequence eraseEntry;
  EntrySequence programEntry;
  EntrySequence imageEntry;
  // The lock modes that program bits; mode 1 is an unlocked chip, only Chip Erase goes back to it.
  int firstLockMode = 2;
  int lastLockMode = 4;
  LockEncoding lockEncoding = LockEncoding::BitPerLockBit;
  // Each mode must be set after the one below it (2, then 3, then 4), one instruction each.
  bool lockModesInTurn = false;
  // Read Lock Bits exists in serial mode.
  bool lockBitsReadable = false;
  // A byte write erases its byte first, so a byte can be rewritten without Chip Erase (unless a
  // lock bit is programmed); otherwise a write only clears bits and Chip Erase must come first.
  bool byteWriteErasesItself = true;
  // DATA polling shows a write's end on MISO; without it, or without MISO, the fixed wait.
  bool dataPolling = true;
  // The fixed wait after every written byte and after the lock bits.
  double byteWriteMs = 5.0;
  // The longest a polled write may take, from the write's last clock edge to the moment the chip
  // decides its answer.
  double pollLimitMs = 5.0;
  // The datasheet's bound on a byte write (tSWC), where it gives one; zero where it gives only a
  // typical figure. With the crystal known it may replace the fixed wait.
  WriteCycleBound byteWriteCycle{};
  // The fixed wait after a page, where the chip has page mode; the datasheets give no page write
  // time, so it is pageSize fixed byte waits.
  double pageWriteMs = 0;
  // After Chip Erase, with reset held high; nothing tells the program when it is over.
  double chipEraseWaitMs = 100;
  // The crystals it runs on, and the shortest clock phase it takes in serial programming, in
  // crystal periods.
  double lowestCrystalMhz = 3;
  double highestCrystalMhz = 24;
  double sckPhaseCrystalPeriods = 24;

  // The byte write's bound at this crystal, or 0 where the datasheet gives none.
  double ByteWriteCycleMs(double crystalHz) const {
    if (byteWriteCycle.crystalPeriods == 0 && byteWriteCycle.ms == 0) return 0;
    return byteWriteCycle.crystalPeriods * 1000.0 / crystalHz + byteWriteCycle.ms;
  }

  // The lock modes in a text: LockModeList(", ", " or ") is "2, 3 or 4", LockModeList("|", "|")
  // "2|3|4".
  std::string LockModeList(const std::string& between, const std::string& beforeLast) const {
    std::string text = std::to_string(firstLockMode);
    for (int mode = firstLockMode + 1; mode <= lastLockMode; ++mode) {
      text += (mode == lastLockMode ? beforeLast : between) + std::to_string(mode);
    }
    return text;
  }
};

// The AT89S8252 (datasheet 0401G). Its ways in are each job's own order of the lines: the erase
// lets the clock settle low 10 ms before reset rises; the others raise the clock before reset;
// flash bin holds the data line low after reset. 100 ms after each line a job asserts.
inline constexpr ChipDescription At89s8252{
    .name = "89s8252",
    .codeSize = 8192,
    .eepromSize = 2048,
    .instructionLength = 3,
    .format = InstructionFormat::HighAddressInOpcode,
    .codeAddressBits = 13,
    .enableAnswer = std::nullopt,
    .signature = std::nullopt,  // 1E 72 at 030H/031H is for parallel mode only (0401G p. 24)
    .pageSize = 0,
    .eraseEntry = {{{{ChipPin::Clock, false, 10}, {ChipPin::Reset, true, 100}}}, 2},
    .programEntry = {{{{ChipPin::Clock, true, 100}, {ChipPin::Reset, true, 100}}}, 2},
    .imageEntry = {{{{ChipPin::Reset, true, 100}, {ChipPin::DataIn, false, 100}}}, 2},
    // One instruction sets a mode's bits (0401G p. 26); the lock bits cannot be read in serial
    // mode (p. 24); a serial byte write erases its byte (p. 25).
    .lockEncoding = LockEncoding::BitPerLockBit,
    .lockModesInTurn = false,
    .lockBitsReadable = false,
    .byteWriteErasesItself = true,
    .dataPolling = true,
    // The fixed wait is twice the datasheet's typical write cycle, which gives no maximum; the
    // erase takes about 16 ms. The timing table asks SCK high and low for 24 crystal periods
    // each (its text's "below 1/40 of the crystal frequency" is looser).
};

}  // namespace drelvan
