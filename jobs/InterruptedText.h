#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drelvan {

// What an interrupted job says about how far it came.

inline constexpr const char* InterruptedBeforeErase = "interrupted before the chip erase";
inline constexpr const char* InterruptedAfterErase = "interrupted after the chip erase";

// "interrupted after 123 of 652 bytes; the last written was at 0F3A"; with no byte written
// yet, "interrupted after 0 of 652 bytes".
std::string InterruptedAfterBytes(std::size_t written, std::size_t total, std::uint16_t lastAddress);

}  // namespace drelvan
