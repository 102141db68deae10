#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Utf8Path.h"

namespace drelvan {

struct FileBytes {
  std::vector<std::uint8_t> bytes;  // at most the limit asked for
  bool complete = true;             // false when the file holds more than that
};

// Reads a whole file, but never more than limit bytes, so a file that grows cannot make a job
// read forever. Devices, pipes and directories are refused: a pipe without a writer would hang
// the program. Throws DrelvanError naming the file and the system's reason.
FileBytes ReadFileBytes(const std::string& path, std::size_t limit);

// "blink.hex" for "/home/me/blink/blink.hex": how messages about a file's content name it.
std::string DisplayName(const std::string& path);

}  // namespace drelvan
