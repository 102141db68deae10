#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

struct ChipDescription {
  const char* name = "";  // as --chip takes it
  // The flash code memory and the data EEPROM, each from address 0.
  std::size_t codeSize = 0;
  std::size_t eepromSize = 0;
  std::uint16_t LastCodeAddress() const { return static_cast<std::uint16_t>(codeSize - 1); }
  std::uint16_t LastEepromAddress() const { return static_cast<std::uint16_t>(eepromSize - 1); }
  // Bytes in one serial programming instruction; a read's answer is its last.
  std::size_t instructionLength = 3;
  // The ways in of the erase, of every job that programs or reads, and of flash bin.
  EntrySequence eraseEntry;
  EntrySequence programEntry;
  EntrySequence imageEntry;
  // The lock modes that program bits; mode 1 is an unlocked chip, only Chip Erase goes back to it.
  int firstLockMode = 2;
  int lastLockMode = 4;
  // The fixed wait after every written byte and after the lock bits.
  double byteWriteMs = 5.0;
  // The longest a polled write may take, from the write's last clock edge to the moment the chip
  // decides its answer.
  double pollLimitMs = 5.0;
  // After Chip Erase, with reset held high; nothing tells the program when it is over.
  double chipEraseWaitMs = 100;
  // The crystals it runs on, and the shortest clock phase it takes in serial programming, in
  // crystal periods.
  double lowestCrystalMhz = 3;
  double highestCrystalMhz = 24;
  double sckPhaseCrystalPeriods = 24;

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
    .eraseEntry = {{{{ChipPin::Clock, false, 10}, {ChipPin::Reset, true, 100}}}, 2},
    .programEntry = {{{{ChipPin::Clock, true, 100}, {ChipPin::Reset, true, 100}}}, 2},
    .imageEntry = {{{{ChipPin::Reset, true, 100}, {ChipPin::DataIn, false, 100}}}, 2},
    // The fixed wait is twice the datasheet's typical write cycle, which gives no maximum; the
    // erase takes about 16 ms. The timing table asks SCK high and low for 24 crystal periods
    // each (its text's "below 1/40 of the crystal frequency" is looser).
};

}  // namespace drelvan
