#include "jobs/ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <system_error>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/DrelvanError.h"
#include "base/InterruptedError.h"
#include "base/Utf8Path.h"

namespace drelvan {

namespace fs = std::filesystem;

namespace {

std::string SystemReason(int error) { return std::strerror(error != 0 ? error : EIO); }

#if defined(_WIN32)
int OpenFile(const fs::path& path, int flags) { return ::_wopen(path.c_str(), flags | _O_BINARY, _S_IREAD | _S_IWRITE); }
int WriteSome(int fd, const char* data, std::size_t size) {
  return ::_write(fd, data, static_cast<unsigned>(size > 1U << 30 ? 1U << 30 : size));
}
int CloseFile(int fd) { return ::_close(fd); }
int SyncFile(int fd) { return ::_commit(fd); }
constexpr int CreateNew = _O_WRONLY | _O_CREAT | _O_EXCL;
constexpr int WriteOnly = _O_WRONLY;
#else
int OpenFile(const fs::path& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC, 0666); }
ssize_t WriteSome(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int CloseFile(int fd) { return ::close(fd); }
int SyncFile(int fd) { return ::fsync(fd); }
constexpr int CreateNew = O_WRONLY | O_CREAT | O_EXCL;
#endif

// Six letters that no other run is likely to pick: the name is taken with O_EXCL all the same.
std::string RandomTag() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::random_device device;
  std::mt19937 generator(device());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string tag(6, ' ');
  for (char& c : tag) c = letters[pick(generator)];
  return tag;
}

// Writes all of it; the error number of the first write that failed, or 0.
int WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const auto written = WriteSome(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : EIO;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

#if !defined(_WIN32)
// Opens a FIFO or a device for writing without hanging in the open: a FIFO's open waits for a
// reader, and a program blocked there would not hear Ctrl-C. The wait is made here instead, a
// look every 20 ms, and ends when stop() says so. -1 with errno as open left it.
int OpenStraight(const fs::path& path, const std::function<bool()>& stop, bool& stopped) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    if (errno != ENXIO) return -1;
    if (stop && stop()) {
      stopped = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
#endif

}  // namespace

fs::path FollowLinks(const fs::path& path) {
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(at, error)) return at;
    const fs::path target = fs::read_symlink(at, error);
    if (error) return at;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  throw DrelvanError("cannot write " + Utf8Name(path) + ": " + SystemReason(ELOOP));
}

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)) {
  std::error_code error;
  // What the system finds at the name, through every link (also the system's own, such as
  // /dev/stdout on a pipe, whose target is no path at all).
  const fs::file_status status = fs::status(Utf8Path(path_), error);
  if (fs::is_directory(status)) throw DrelvanError("cannot write " + path_ + ": it is a directory");
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    target_ = Utf8Path(path_);
#if !defined(_WIN32)
    // Opened only at the commit: a FIFO's open waits for its reader.
    if (::access(target_.c_str(), W_OK) != 0) Fail(SystemReason(errno));
#endif
    return;
  }
  target_ = FollowLinks(Utf8Path(path_));
  CreateTemporary();
  // A file that is replaced keeps its permissions.
  if (fs::is_regular_file(status)) fs::permissions(temporary_, status.permissions(), error);
}

void ReplacementFile::CreateTemporary() {
  const fs::path folder = target_.parent_path();
  const std::string name = Utf8Name(target_.filename());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / Utf8Path(name + "." + RandomTag() + ".partial");
    fd_ = OpenFile(candidate, CreateNew);
    if (fd_ >= 0) {
      temporary_ = candidate;
      return;
    }
    if (errno != EEXIST) {
      const std::string reason = SystemReason(errno);
      const std::string where = folder.empty() ? std::string(".") : Utf8Name(folder);
      Fail("no new file can be made in its folder " + where + " (" + reason + ")");
    }
  }
  Fail("no free name for a temporary file beside it");
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) CloseFile(fd_);
  if (!committed_ && !temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
}

void ReplacementFile::Fail(const std::string& reason) const {
  throw DrelvanError("cannot write " + path_ + ": " + reason);
}

void ReplacementFile::Commit(std::string_view content) {
  if (temporary_.empty()) {
#if defined(_WIN32)
    fd_ = OpenFile(target_, WriteOnly);
#else
    bool stopped = false;
    fd_ = OpenStraight(target_, stopRequested_, stopped);
    if (stopped) throw InterruptedError("interrupted while " + path_ + " waited for a reader");
#endif
    if (fd_ < 0) Fail(SystemReason(errno));
  }
  int error = WriteAll(fd_, content);
  // On the disk before it takes the name: a crash must not leave an empty file under it.
  if (error == 0 && !temporary_.empty() && SyncFile(fd_) != 0 && errno != EINVAL) error = errno;
  if (CloseFile(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
  if (error != 0) Fail(SystemReason(error));
  if (!temporary_.empty()) {
    std::error_code renamed;
    fs::rename(temporary_, target_, renamed);
    if (renamed) Fail(renamed.message());
  }
  committed_ = true;
}

}  // namespace drelvan
