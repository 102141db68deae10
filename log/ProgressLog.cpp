#include "log/ProgressLog.h"

namespace drelvan {

std::string Utf8Prefix(const std::string& text, std::size_t characters) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a continuation byte (10xxxxxx).
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == characters) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

void ProgressLog::ClearLog() { storage_.Reset(); }

std::size_t ProgressLog::LineCount() const {
  const std::size_t rows = storage_.RowCount();
  if (rows == 0) return 0;
  return storage_.RowText(rows - 1).empty() ? rows - 1 : rows;
}

std::string ProgressLog::ReadLine(std::size_t i) const {
  if (i >= storage_.RowCount()) return {};
  return Utf8Prefix(storage_.RowText(i), MaxReadLength);
}

void ProgressLog::ReplaceLine(std::size_t i, const std::string& s) {
  if (i < storage_.RowCount()) storage_.SetRow(i, s);
}

void ProgressLog::AddLine(const std::string& s) {
  const std::size_t n = LineCount();
  if (n < storage_.RowCount()) {
    storage_.SetRow(n, s);
    storage_.AppendRow("");
  } else {
    storage_.AppendRow(s);
  }
}

}  // namespace drelvan
