#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "log/TextLines.h"

namespace drelvan::cli {

// The progress log of the command line: the job's own log operations run on it as on the
// window's view, and each line is printed once it is complete: text has been written into a
// later line, the log is being emptied, or the job is over. So the terminal keeps the whole
// listing even where the log itself is emptied after 260 lines. Empty lines are not printed.
class CliListing : public LogStorage {
 public:
  explicit CliListing(std::FILE* out) : out_(out) {}

  // Called before a line is printed, so a progress bar on the terminal can get out of the way.
  void SetBeforePrint(std::function<void()> hook) { beforePrint_ = std::move(hook); }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Called once when a line cannot be written (a full disk, an I/O error), so the job can be
  // asked to stop; nothing more is printed then. A closed pipe is left to SIGPIPE's handler.
  void SetOnWriteFailure(std::function<void()> hook) { onWriteFailure_ = std::move(hook); }
  // The system's reason when the listing could not be written, but for a closed pipe.
  const std::optional<std::string>& WriteFailure() const { return writeFailure_; }
  // Prints what is still pending; the job is over.
  void Flush();

  std::size_t RowCount() const override { return lines_.RowCount(); }
  std::string RowText(std::size_t row) const override { return lines_.RowText(row); }
  void SetRow(std::size_t row, const std::string& text) override;
  void AppendRow(const std::string& text) override;
  void Reset() override;

 private:
  void PrintUpTo(std::size_t rows);
  void Broken(int error);

  std::FILE* out_;
  TextLines lines_;
  std::size_t printed_ = 0;  // rows already printed (or skipped as empty)
  bool quiet_ = false;
  bool broken_ = false;  // a write failed: print nothing more
  std::optional<std::string> writeFailure_;
  std::function<void()> beforePrint_;
  std::function<void()> onWriteFailure_;
};

}  // namespace drelvan::cli
