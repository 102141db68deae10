#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drelvan {

// What the wiring check says of the answers it read: the causes a fault's answers share, most
// likely first (docs/wiring.md, "Troubleshooting"). Each is one line, without its newline.

// How the programmer's input reads MISO when nothing drives it, which decides whether an open
// MISO reads FF or 00: a serial port's RS-232 receiver reads an open CTS as not asserted, the
// FT232R's CTS and the bridge's D12 have pull-ups.
struct MisoInput {
  const char* wire = "CTS";
  bool openReadsHigh = false;
};

// The lines of a check that read every byte as FF, or as 00, where no chip answers.
// chipName: the chip the run is for ("AT89S8252"); another chip reads FF to its instructions too.
std::vector<std::string> AllFfCauses(const MisoInput& input, bool blankReadsSo, const std::string& chipName);
std::vector<std::string> AllZeroCauses(const MisoInput& input);
// What check --yes would do where every answer read one resting level (FF or 00), which tells
// nothing of what the probe's byte ("EEPROM byte 07FF") holds.
std::string ProbeOnYesText(const std::string& what, std::uint8_t value);
// The line for answers that changed from read to read of the same byte.
std::vector<std::string> ChangingAnswersCauses();
// What a three-wire layout cannot tell, and what the fourth wire adds.
std::vector<std::string> ThreeWireLines();
// "FF FF 02 00" of the bytes.
std::string BytesText(const std::vector<std::uint8_t>& bytes);

}  // namespace drelvan
