#include "log/TextLines.h"

#include <utility>

namespace drelvan {

TextLines::TextLines(std::vector<std::string> rows) : rows_(std::move(rows)) {
  if (rows_.empty()) rows_.emplace_back();
}

}  // namespace drelvan
