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

void CliListing::AppendRow(const std::string& text) {
  PrintUpTo(lines_.RowCount());  // every row before the new one is complete
  lines_.AppendRow(text);
}

void CliListing::Reset() {
  PrintUpTo(lines_.RowCount());
  lines_.Reset();
  printed_ = 0;
}

void CliListing::Flush() { PrintUpTo(lines_.RowCount()); }

}  // namespace drelvan::cli
