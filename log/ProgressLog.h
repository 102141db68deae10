#pragma once

#include <cstddef>
#include <string>

#include "log/LogStorage.h"

namespace drelvan {

// The progress log: an ordered list of lines numbered from 0, whose empty last line is kept
// (the next added line goes there) but not counted. The jobs build each line in the log itself,
// reading back the line they work on and replacing it, so these five operations decide where
// every listed address and byte lands.
class ProgressLog {
 public:
  static constexpr std::size_t MaxReadLength = 4096;  // characters, not bytes

  explicit ProgressLog(LogStorage& storage) : storage_(storage) {}

  // Where the lines live: for a job that holds its listing back until what it lists is done.
  LogStorage& Storage() const { return storage_; }

  void ClearLog();
  // Lines in the list, less one when the last line is empty.
  std::size_t LineCount() const;
  // Line i, at most 4096 characters of it; the empty text when there is no line i.
  std::string ReadLine(std::size_t i) const;
  // Line i becomes s; nothing happens when there is no line i.
  void ReplaceLine(std::size_t i, const std::string& s);
  // Puts s into line LineCount(): into the empty last line (followed by a new empty line), or
  // appended after a last line that is not empty.
  void AddLine(const std::string& s);

 private:
  LogStorage& storage_;
};

// The first n characters of a UTF-8 text (all of it when it is shorter).
std::string Utf8Prefix(const std::string& text, std::size_t characters);

}  // namespace drelvan
