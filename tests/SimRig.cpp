#include "tests/SimRig.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace drelvan::test {

std::string WriteTempFile(const std::string& name, const std::string& content) {
  // One folder per test process, so suites running side by side do not share files.
  static const std::filesystem::path dir = [] {
    std::random_device random;
    auto path = std::filesystem::temp_directory_path() / ("drelvan-tests-" + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
  }();
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  return path.string();
}

}  // namespace drelvan::test
