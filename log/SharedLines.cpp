#include "log/SharedLines.h"

#include <algorithm>

namespace drelvan {

std::size_t SharedLines::RowCount() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

std::string SharedLines::RowText(std::size_t row) const {
  std::lock_guard lock(mutex_);
  return rows_.at(row);
}

void SharedLines::SetRow(std::size_t row, const std::string& text) {
  std::lock_guard lock(mutex_);
  rows_.at(row) = text;
  changed_.insert(row);
}

void SharedLines::AppendRow(const std::string& text) {
  std::lock_guard lock(mutex_);
  rows_.push_back(text);
  changed_.insert(rows_.size() - 1);
}

void SharedLines::Reset() {
  std::lock_guard lock(mutex_);
  rows_.assign(1, std::string());
  reset_ = true;
  changed_.clear();
}

std::vector<std::string> SharedLines::AllRows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

void SharedLines::Assign(const std::vector<std::string>& rows) {
  std::lock_guard lock(mutex_);
  rows_ = rows.empty() ? std::vector<std::string>{std::string()} : rows;
  reset_ = true;
  changed_.clear();
  for (std::size_t row = 0; row < rows_.size(); ++row) changed_.insert(row);
}

SharedLines::Changes SharedLines::TakeChanges() {
  std::lock_guard lock(mutex_);
  Changes changes;
  changes.reset = reset_;
  changes.rowCount = rows_.size();
  for (const std::size_t row : changed_) {
    if (row < rows_.size()) changes.rows.emplace_back(row, rows_[row]);
  }
  reset_ = false;
  changed_.clear();
  return changes;
}

void SharedLines::Apply(const Changes& changes, LogStorage& to) {
  // A few rows are edited in place; more go in as one new text, which a view whose single
  // edits are slow takes far faster.
  constexpr std::size_t RowsEditedInPlace = 4;
  if (!changes.reset && changes.rows.size() <= RowsEditedInPlace) {
    for (const auto& [row, text] : changes.rows) {
      if (row < to.RowCount()) {
        to.SetRow(row, text);
      } else {
        while (to.RowCount() < row) to.AppendRow(std::string());
        to.AppendRow(text);
      }
    }
    return;
  }
  // After a reset every row but an untouched empty row 0 is among the changes.
  std::vector<std::string> rows = changes.reset ? std::vector<std::string>(1) : to.AllRows();
  rows.resize(std::max(rows.size(), changes.rowCount));
  for (const auto& [row, text] : changes.rows) rows[row] = text;
  to.Assign(rows);
}

}  // namespace drelvan
