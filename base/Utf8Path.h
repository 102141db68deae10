#pragma once

#include <filesystem>
#include <string>

namespace drelvan {

// File names travel as UTF-8 everywhere in the program. The file system's narrow names are in
// the system's code page on Windows, so a name goes through these on its way in and out.
inline std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Name(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace drelvan
