#include "jobs/ImageReader.h"

#include <filesystem>
#include <system_error>

#include "jobs/CodeMemory.h"
#include "base/DrelvanError.h"
#include "jobs/FileInput.h"

namespace drelvan {

std::vector<std::uint8_t> ReadImageFile(const std::string& path) {
  FileBytes file = ReadFileBytes(path, CodeMemorySize);
  if (!file.complete) {
    std::error_code error;
    const auto size = std::filesystem::file_size(Utf8Path(path), error);
    const std::string found = error ? "more than 8192 bytes" : std::to_string(size) + " bytes";
    throw DrelvanError(DisplayName(path) + " is " + found + "; the chip holds 8192");
  }
  return std::move(file.bytes);
}

}  // namespace drelvan
