#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace drelvan {

// A file that a job writes whole or not at all: its bytes go into a temporary file beside it
// ("NAME.partial"), which takes the file's name only once all of it is on the disk. A job that
// fails, or is stopped, leaves the old file (or none) and no partial one.
class ReplacementFile {
 public:
  // Creates the temporary file now, so that a folder that cannot take the file stops a job
  // before it moves a line. Throws DrelvanError "cannot write PATH: <the system's reason>".
  explicit ReplacementFile(std::string path);
  // Removes the temporary file unless Commit went through.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Writes the content, closes the temporary file and renames it over the file.
  void Commit(std::string_view content);

  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] void Fail(const std::string& reason);

  std::string path_;
  std::string temporary_;
  std::ofstream file_;
  bool committed_ = false;
};

}  // namespace drelvan
