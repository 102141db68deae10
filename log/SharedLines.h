#pragma once

#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "log/LogStorage.h"

namespace drelvan {

// The log's lines as a job on a worker thread writes them, with a record of what changed, so
// that a window can mirror the changes into its view from its own thread.
class SharedLines : public LogStorage {
 public:
  struct Changes {
    bool reset = false;           // the rows were emptied (or replaced whole) since the last take
    std::size_t rowCount = 0;     // rows now
    std::vector<std::pair<std::size_t, std::string>> rows;  // rows changed or added, in order
  };

  std::size_t RowCount() const override;
  std::string RowText(std::size_t row) const override;
  void SetRow(std::size_t row, const std::string& text) override;
  void AppendRow(const std::string& text) override;
  void Reset() override;
  std::vector<std::string> AllRows() const override;
  void Assign(const std::vector<std::string>& rows) override;

  // What changed since the last take, and a fresh start for the record.
  Changes TakeChanges();
  // Applies what changed to another storage, in as few steps as it allows.
  static void Apply(const Changes& changes, LogStorage& to);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> rows_{std::string()};
  bool reset_ = false;
  std::set<std::size_t> changed_;
};

}  // namespace drelvan
