#include "log/LogStorage.h"

namespace drelvan {

std::vector<std::string> LogStorage::AllRows() const {
  std::vector<std::string> rows;
  const std::size_t count = RowCount();
  rows.reserve(count);
  for (std::size_t row = 0; row < count; ++row) rows.push_back(RowText(row));
  return rows;
}

void LogStorage::Assign(const std::vector<std::string>& rows) {
  Reset();
  if (rows.empty()) return;
  SetRow(0, rows.front());
  for (std::size_t row = 1; row < rows.size(); ++row) AppendRow(rows[row]);
}

}  // namespace drelvan
