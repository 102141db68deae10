#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "port/Platform.h"

namespace drelvan::test {

// Line changes written as letters, so expected sequences read as tables:
//   R/r  DTR set/cleared (reset high/low)     C/c  RTS set/cleared (clock high/low)
//   0    break started (data 0)               1    break stopped (data 1)
// Blanks only group the letters: "1cC 0cC" is two bits.
inline std::vector<LineChange> Changes(std::string_view letters) {
  std::vector<LineChange> changes;
  for (const char letter : letters) {
    switch (letter) {
      case 'R': changes.push_back(LineChange::SetDtr); break;
      case 'r': changes.push_back(LineChange::ClearDtr); break;
      case 'C': changes.push_back(LineChange::SetRts); break;
      case 'c': changes.push_back(LineChange::ClearRts); break;
      case '0': changes.push_back(LineChange::StartBreak); break;
      case '1': changes.push_back(LineChange::StopBreak); break;
      case ' ': break;
      default: throw std::invalid_argument("no line change is written as this letter");
    }
  }
  return changes;
}

// The 25 changes that clock each of these bytes out, written down by hand: per bit its data
// level, clock low, clock high, MSB first; then the closing break.
inline std::vector<LineChange> ByteOnTheWire(std::uint8_t value) {
  switch (value) {
    case 0x00: return Changes("0cC 0cC 0cC 0cC 0cC 0cC 0cC 0cC 0");
    case 0x02: return Changes("0cC 0cC 0cC 0cC 0cC 0cC 1cC 0cC 0");
    case 0x04: return Changes("0cC 0cC 0cC 0cC 0cC 1cC 0cC 0cC 0");
    case 0x0A: return Changes("0cC 0cC 0cC 0cC 1cC 0cC 1cC 0cC 0");
    case 0x23: return Changes("0cC 0cC 1cC 0cC 0cC 0cC 1cC 1cC 0");
    case 0x53: return Changes("0cC 1cC 0cC 1cC 0cC 0cC 1cC 1cC 0");
    case 0xAC: return Changes("1cC 0cC 1cC 0cC 1cC 1cC 0cC 0cC 0");
    case 0xFA: return Changes("1cC 1cC 1cC 1cC 1cC 0cC 1cC 0cC 0");
    case 0xFF: return Changes("1cC 1cC 1cC 1cC 1cC 1cC 1cC 1cC 0");
    default: throw std::invalid_argument("no byte of this value is written down");
  }
}

inline void Append(std::vector<LineChange>& to, const std::vector<LineChange>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// How many line changes the steps of a job make.
inline constexpr long ChangesPerByte = 25;         // eight bits of three, then the closing break
inline constexpr long ChangesPerInstruction = 75;  // three bytes; Write Code Memory is one too
inline constexpr long EntryChanges = 2;            // two lines asserted before Programming Enable
inline constexpr long ReleaseChanges = 3;          // the three lines let go

}  // namespace drelvan::test
