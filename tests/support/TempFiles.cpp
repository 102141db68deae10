#include "tests/support/TempFiles.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

namespace drelvan::test {

namespace fs = std::filesystem;

namespace {

// Removed again when the process ends, whatever the tests did.
struct Folder {
  std::optional<fs::path> path;
  ~Folder() { Remove(); }
  void Remove() {
    if (!path) return;
    std::error_code ignored;
    fs::remove_all(*path, ignored);
    path.reset();
  }
};

Folder& Current() {
  static Folder folder;
  return folder;
}

}  // namespace

std::string TempFolder() {
  Folder& folder = Current();
  if (!folder.path) {
    // One folder per test process, so suites running side by side do not share files.
    std::random_device random;
    folder.path = fs::temp_directory_path() / ("drelvan-tests-" + std::to_string(random()));
    fs::create_directories(*folder.path);
  }
  return folder.path->string();
}

std::string WriteTempFile(const std::string& name, const std::string& content) {
  const fs::path path = fs::path(TempFolder()) / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  return path.string();
}

void RemoveTempFolder() { Current().Remove(); }

}  // namespace drelvan::test
