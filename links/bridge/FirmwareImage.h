#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drelvan {

// The ATmega328P's flash as a bridge board's bootloader leaves it to an application: 32 KB, less
// the bootloader at its top. Optiboot (the Uno's, 115200 baud) takes 512 bytes; the older
// ATmegaBOOT of Nano clones (57600 baud) a 2 KB boot section.
inline constexpr std::size_t BoardFlashBytes = 32768;
inline constexpr std::size_t OptibootBytes = 512;
inline constexpr std::size_t AtmegaBootBytes = 2048;

// Reads the Intel HEX file of a firmware for the board, from its address 0: every line a
// complete record with a correct checksum (data, end of file, and the extended and start
// addresses avr-objcopy and others write), no byte twice with different values, every byte below
// the bootloader (0000-7DFF), and at least one. Gaps are FF, as erased flash. Throws DrelvanError
// "<path>, line N: <what is wrong>" or "<path>: <what is wrong>".
std::vector<std::uint8_t> ParseFirmwareHex(std::string_view text, const std::string& name);
std::vector<std::uint8_t> ReadFirmwareHexFile(const std::string& path);

}  // namespace drelvan
