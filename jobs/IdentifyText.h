#pragma once

#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "jobs/IdentifyChip.h"

namespace drelvan {

// How the jobs' messages name a chip: "AT89S52" for the description named "89s52" (the
// simulator has its own, sim/ChipTitle.h, which the jobs do not reach).
std::string ChipTitleText(const ChipDescription& chip);

// A chip's limits in one line: "AT89S52: 8 KB code (0000-1FFF), no EEPROM, crystal 3-33 MHz,
// pages of 256 bytes, signature 1E 52 06".
std::string ChipLimitsText(const ChipDescription& chip);

// The three signature bytes as "1E 52 06".
std::string SignatureText(const std::array<std::uint8_t, 3>& bytes);

// What identify found, line by line: Programming Enable's answer, the signature, the verdict.
std::vector<std::string> IdentityLines(const ChipIdentity& identity);

// What a chip without Programming Enable's answer may be.
inline constexpr const char* NoSignatureText = "no signature: an AT89S8252 or AT89S53, or no chip answering";

}  // namespace drelvan
