#include "jobs/ReplacementFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/DrelvanError.h"
#include "jobs/FileInput.h"

namespace drelvan {

namespace fs = std::filesystem;

namespace {

std::string SystemReason() { return std::strerror(errno != 0 ? errno : EIO); }

}  // namespace

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)), temporary_(path_ + ".partial") {
  std::error_code error;
  if (fs::is_directory(Utf8Path(path_), error)) throw DrelvanError("cannot write " + path_ + ": it is a directory");
  errno = 0;
  file_.open(Utf8Path(temporary_), std::ios::binary | std::ios::trunc);
  if (!file_) Fail(SystemReason());
}

ReplacementFile::~ReplacementFile() {
  if (file_.is_open()) file_.close();
  if (!committed_) {
    std::error_code ignored;
    fs::remove(Utf8Path(temporary_), ignored);
  }
}

void ReplacementFile::Fail(const std::string& reason) { throw DrelvanError("cannot write " + path_ + ": " + reason); }

void ReplacementFile::Commit(std::string_view content) {
  errno = 0;
  file_.write(content.data(), static_cast<std::streamsize>(content.size()));
  file_.flush();
  file_.close();
  if (!file_) Fail(SystemReason());
  std::error_code error;
  fs::rename(Utf8Path(temporary_), Utf8Path(path_), error);
  if (error) Fail(error.message());
  committed_ = true;
}

}  // namespace drelvan
