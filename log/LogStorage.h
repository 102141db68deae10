#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace drelvan {

// Where the progress log's lines live: a plain list for tests and the command line, or a
// window's text view. Rows are UTF-8 texts without line breaks; there is always at least one.
class LogStorage {
 public:
  virtual ~LogStorage() = default;
  virtual std::size_t RowCount() const = 0;
  virtual std::string RowText(std::size_t row) const = 0;
  virtual void SetRow(std::size_t row, const std::string& text) = 0;
  virtual void AppendRow(const std::string& text) = 0;
  // Back to a single empty row.
  virtual void Reset() = 0;

  // Every row at once, and all rows replaced at once (an empty list counts as one empty row).
  // A view whose single edits are slow does each of these in one step.
  virtual std::vector<std::string> AllRows() const;
  virtual void Assign(const std::vector<std::string>& rows);
};

}  // namespace drelvan
