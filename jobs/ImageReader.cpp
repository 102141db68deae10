#include "jobs/ImageReader.h"

#include <filesystem>
#include <system_error>

#include "jobs/MemoryArea.h"
#include "base/DrelvanError.h"
#include "jobs/FileInput.h"

namespace drelvan {

std::vector<std::uint8_t> ReadImageFileFor(const std::string& path, const MemoryArea& area) {
  FileBytes file = ReadFileBytes(path, area.size);
  if (!file.complete) {
    std::error_code error;
    const auto size = std::filesystem::file_size(Utf8Path(path), error);
    const std::string limit = std::to_string(area.size);
    const std::string found = error ? "more than " + limit + " bytes" : std::to_string(size) + " bytes";
    throw DrelvanError(DisplayName(path) + " is " + found + "; " + area.holder + " holds " + limit);
  }
  return std::move(file.bytes);
}

std::vector<std::uint8_t> ReadWholeAreaFile(const std::string& path, const MemoryArea& area, const std::string& option,
                                            const std::string& what) {
  FileBytes file = ReadFileBytes(path, area.size);
  if (!file.complete || file.bytes.size() != area.size) {
    const std::string size = std::to_string(area.size);
    throw DrelvanError(DisplayName(path) + " is " +
                       (file.complete ? std::to_string(file.bytes.size()) : "more than " + size) + " bytes; " + option +
                       " takes the chip's whole " + size + "-byte " + what);
  }
  return std::move(file.bytes);
}

}  // namespace drelvan
