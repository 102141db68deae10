#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drelvan {

// The AT89S8252 as the program sees it: the size and bounds of its two arrays, the lock modes
// it can be put in, and the waits the program gives it. Every layer that needs one of these
// takes it from here, so a figure is never written out twice. The simulated chip takes its sizes
// from here too, but keeps a timing model of its own: it is there to check these waits, not to
// repeat them.

// The flash code memory: 8 KB at 0000-1FFF.
inline constexpr std::size_t CodeMemorySize = 8192;
inline constexpr std::uint16_t LastCodeAddress = CodeMemorySize - 1;
// The data EEPROM: 2 KB at 0000-07FF.
inline constexpr std::size_t EepromSize = 2048;
inline constexpr std::uint16_t LastEepromAddress = EepromSize - 1;

// The lock modes that program bits: 2 (LB1), 3 (LB1, LB2), 4 (LB1 to LB3). Mode 1 is an
// unlocked chip; only Chip Erase goes back to it.
inline constexpr int FirstLockMode = 2;
inline constexpr int LastLockMode = 4;
// The lock modes in a text: LockModeList(", ", " or ") is "2, 3 or 4", LockModeList("|", "|")
// "2|3|4".
inline std::string LockModeList(const std::string& between, const std::string& beforeLast) {
  std::string text = std::to_string(FirstLockMode);
  for (int mode = FirstLockMode + 1; mode <= LastLockMode; ++mode) {
    text += (mode == LastLockMode ? beforeLast : between) + std::to_string(mode);
  }
  return text;
}

// The fixed wait after every written byte, code or EEPROM, and after the lock bits: twice the
// datasheet's typical write cycle, which gives no maximum.
inline constexpr double ByteWriteMs = 5.0;
// The longest a polled write may take: the fixed wait a byte gets without polling, counted from
// the write's last clock edge to the moment the chip decides its answer.
inline constexpr double PollLimitMs = ByteWriteMs;
// After Chip Erase, with reset held high: the erase takes about 16 ms, and nothing tells the
// program when it is over.
inline constexpr double ChipEraseWaitMs = 100;

// The crystals the chip runs on, in MHz, and the shortest clock phase it takes in serial
// programming: SCK high and SCK low each at least 24 crystal periods (the datasheet's timing
// table; its text's "below 1/40 of the crystal frequency" is looser).
inline constexpr double LowestCrystalMhz = 3;
inline constexpr double HighestCrystalMhz = 24;
inline constexpr double SckPhaseCrystalPeriods = 24;

}  // namespace drelvan
