/*
 * Loads a file into memory under a byte limit and shortens its path for messages. The kind of file
 * is settled from its status before the open, since opening a pipe can already block. Failures
 * leave as DrelvanError, but a file over the limit comes back cut, with complete false, and the
 * caller decides what that means.
 */
#include "jobs/FileInput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/DrelvanError.h"

namespace drelvan {

namespace fs = std::filesystem;

std::string DisplayName(const std::string& path) {
  // A path ending in a slash has an empty filename; the whole path then stands in.
  const std::string name = Utf8Name(Utf8Path(path).filename());
  return name.empty() ? path : name;
}

FileBytes ReadFileBytes(const std::string& path, std::size_t limit) {
  std::error_code error;
  const fs::file_status status = fs::status(Utf8Path(path), error);
  if (error) throw DrelvanError("cannot open " + path + ": " + error.message());
  if (fs::is_directory(status)) throw DrelvanError("cannot open " + path + ": it is a directory");
  if (!fs::is_regular_file(status)) {
    throw DrelvanError("cannot open " + path + ": not a regular file (a device, pipe or socket)");
  }

  errno = 0;
#if defined(_WIN32)
  // The narrow fopen would take the name in the system's code page.
  std::FILE* opened = ::_wfopen(Utf8Path(path).c_str(), L"rb");
#else
  std::FILE* opened = std::fopen(path.c_str(), "rb");
#endif
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(opened, &std::fclose);
  if (!file) throw DrelvanError("cannot open " + path + ": " + std::strerror(errno));

  // One byte past the limit tells a file that is too long from one that just fits.
  FileBytes result;
  std::uint8_t chunk[65536];
  while (result.bytes.size() <= limit) {
    // With limit 8192, a file of 8200 bytes is read up to 8193 bytes, which ends the loop, and is
    // then cut back to 8192.
    const std::size_t wanted = std::min(sizeof chunk, limit + 1 - result.bytes.size());
    const std::size_t got = std::fread(chunk, 1, wanted, file.get());
    result.bytes.insert(result.bytes.end(), chunk, chunk + got);
    // A short read means either the end of the file or an error; ferror below tells which.
    if (got < wanted) break;
  }
  if (std::ferror(file.get())) {
    throw DrelvanError("cannot read " + path + ": " + std::strerror(errno ? errno : EIO));
  }
  result.complete = result.bytes.size() <= limit;
  if (!result.complete) result.bytes.resize(limit);
  return result;
}

}  // namespace drelvan
