#pragma once

#include <cstddef>
#include <cstdint>

namespace drelvan {

// The AT89S8252's flash code memory: 8 KB at 0000-1FFF.
inline constexpr std::size_t CodeMemorySize = 8192;
inline constexpr std::uint16_t LastCodeAddress = 0x1FFF;

}  // namespace drelvan
