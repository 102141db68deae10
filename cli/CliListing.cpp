#include "cli/CliListing.h"

#include <cerrno>
#include <cstring>

namespace drelvan::cli {

void CliListing::PrintUpTo(std::size_t rows) {
  bool wrote = false;
  for (; printed_ < rows; ++printed_) {
    const std::string text = lines_.RowText(printed_);
    if (text.empty() || quiet_ || broken_) continue;
    if (beforePrint_) beforePrint_();
    if (std::fprintf(out_, "%s\n", text.c_str()) < 0) Broken(errno);
    wrote = true;
  }
  if (wrote && !broken_ && std::fflush(out_) != 0) Broken(errno);
}

void CliListing::Broken(int error) {
  broken_ = true;
  if (error == EPIPE) return;
  writeFailure_ = std::strerror(error != 0 ? error : EIO);
  if (onWriteFailure_) onWriteFailure_();
}

// An empty text starts no line of its own yet: the jobs add an empty line and fill it after.
void CliListing::SetRow(std::size_t row, const std::string& text) {
  if (!text.empty()) PrintUpTo(row);
  lines_.SetRow(row, text);
}

void CliListing::AppendRow(const std::string& text) {
  if (!text.empty()) PrintUpTo(lines_.RowCount());
  lines_.AppendRow(text);
}

void CliListing::Reset() {
  PrintUpTo(lines_.RowCount());
  lines_.Reset();
  printed_ = 0;
}

void CliListing::Flush() { PrintUpTo(lines_.RowCount()); }

}  // namespace drelvan::cli
