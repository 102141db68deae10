#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drelvan {

// Bytes 0..n-1 as Intel HEX: data records of 16 bytes (the last one shorter when n is no
// multiple of 16) and the end-of-file record, each line ended by CR LF. No address record is
// needed below 64 KB.
std::string IntelHexText(const std::vector<std::uint8_t>& bytes);

}  // namespace drelvan
