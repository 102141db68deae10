#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace drelvan {

// A file that a job writes whole or not at all: its bytes go into a temporary file of a name of
// its own beside the real target ("NAME.x7Qk2a.partial"), which takes the target's name only
// once all of it is on the disk. A job that fails, or is stopped, leaves the old file (or none)
// and no partial one. A symbolic link keeps pointing where it did: the file it names is the one
// replaced. A target that is no regular file (a FIFO, a device) is written straight, since it
// cannot be replaced and its reader waits for the bytes themselves.
class ReplacementFile {
 public:
  // Creates the temporary file now, so that a folder that cannot take the file stops a job
  // before it moves a line. Throws DrelvanError "cannot write PATH: <the system's reason>".
  explicit ReplacementFile(std::string path);
  // Removes the temporary file unless Commit went through.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Writes the content and puts it in place: the temporary file closed and renamed over the
  // target, or the content written into a target that is no regular file. Throws DrelvanError
  // when any of it fails (a full disk, a device that takes no more), and InterruptedError when
  // a FIFO without a reader was still waiting for one as stopRequested said to stop.
  void Commit(std::string_view content);
  // Asked while a FIFO waits for its reader at the commit (Ctrl-C ends the wait).
  void StopWaitingWhen(std::function<bool()> stopRequested) { stopRequested_ = std::move(stopRequested); }

  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] void Fail(const std::string& reason) const;
  void CreateTemporary();

  std::string path_;                // as the user gave it, for messages
  std::filesystem::path target_;    // what it names, through any symbolic links
  std::filesystem::path temporary_;  // empty when the target is written straight
  int fd_ = -1;
  bool committed_ = false;
  std::function<bool()> stopRequested_;
};

// The file a name stands for once every symbolic link on the way is followed, also one whose
// target does not exist yet. Throws DrelvanError "cannot write NAME: Too many levels of symbolic
// links" for a loop.
std::filesystem::path FollowLinks(const std::filesystem::path& path);

}  // namespace drelvan
