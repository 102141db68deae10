#pragma once

#include <string>

#include "base/ChipDescription.h"

namespace drelvan {

// The chip as its maker names it, "AT89S52" for the 89s52 that --chip takes; a name of another
// shape (a test's own description) as it stands.
inline std::string ChipTitle(const ChipDescription& chip) {
  std::string title = chip.name;
  if (title.rfind("89", 0) != 0) return title;
  for (char& c : title) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return "AT" + title;
}

}  // namespace drelvan
