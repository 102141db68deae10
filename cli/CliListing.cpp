#include "cli/CliListing.h"

namespace drelvan::cli {

void CliListing::PrintUpTo(std::size_t rows) {
  for (; printed_ < rows; ++printed_) {
    const std::string text = lines_.RowText(printed_);
    if (text.empty() || quiet_) continue;
    if (beforePrint_) beforePrint_();
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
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
