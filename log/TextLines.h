#pragma once

#include <string>
#include <vector>

#include "log/LogStorage.h"

namespace drelvan {

// The log as a plain list of lines, for tests and the command line.
class TextLines : public LogStorage {
 public:
  TextLines() : rows_(1) {}
  explicit TextLines(std::vector<std::string> rows);

  std::size_t RowCount() const override { return rows_.size(); }
  std::string RowText(std::size_t row) const override { return rows_.at(row); }
  void SetRow(std::size_t row, const std::string& text) override { rows_.at(row) = text; }
  void AppendRow(const std::string& text) override { rows_.push_back(text); }
  void Reset() override { rows_.assign(1, std::string()); }

  const std::vector<std::string>& Rows() const { return rows_; }

 private:
  std::vector<std::string> rows_;
};

}  // namespace drelvan
