#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/ChipDescription.h"

namespace drelvan {

// Every chip the program can program, in the order a usage text names them.
inline constexpr std::array<const ChipDescription*, 1> ChipTable{&At89s8252};

// The chip of this name, as --chip takes it ("89s8252"; the letters in either case), or none.
inline const ChipDescription* FindChip(std::string_view name) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const ChipDescription* chip : ChipTable) {
    const std::string_view known = chip->name;
    if (known.size() != name.size()) continue;
    bool same = true;
    for (std::size_t at = 0; at < name.size() && same; ++at) same = lower(name[at]) == lower(known[at]);
    if (same) return chip;
  }
  return nullptr;
}

}  // namespace drelvan
