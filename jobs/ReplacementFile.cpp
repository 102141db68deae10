#include "jobs/ReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/DrelvanError.h"

namespace drelvan {

namespace fs = std::filesystem;

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".partial") {
  std::error_code error;
  if (fs::is_directory(path_, error)) throw DrelvanError("cannot write " + path_ + ": it is a directory");
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (!file_) throw DrelvanError("cannot write " + path_ + ": " + std::strerror(errno));
}

ReplacementFile::~ReplacementFile() {
  if (file_) std::fclose(file_);
  if (!committed_) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

void ReplacementFile::Fail(const std::string& reason) { throw DrelvanError("cannot write " + path_ + ": " + reason); }

void ReplacementFile::Commit(std::string_view content) {
  errno = 0;
  const bool written = std::fwrite(content.data(), 1, content.size(), file_) == content.size();
  const bool flushed = std::fflush(file_) == 0;
  const int writeError = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !flushed || !closed) Fail(std::strerror(writeError != 0 ? writeError : errno != 0 ? errno : EIO));
  std::error_code error;
  fs::rename(temporary_, path_, error);
  if (error) Fail(error.message());
  committed_ = true;
}

}  // namespace drelvan
