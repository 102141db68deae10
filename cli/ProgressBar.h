#pragma once

#include <chrono>
#include <cstdio>

#include "jobs/JobHooks.h"

namespace drelvan::cli {

// A one-line progress bar on stderr: bytes written of the total, time spent, time left. Drawn
// only on a terminal, and at most ten times a second.
class ProgressBar : public JobObserver {
 public:
  explicit ProgressBar(std::FILE* out, bool enabled);

  void ByteListed(std::size_t done, std::size_t total) override;
  // Wipes the bar off its line (before a listing line is printed there, and at the end).
  void Clear();
  // A second job of the same run (the read-back after a flash) counts its time from here.
  void Restart();

 private:
  void Draw(std::size_t done, std::size_t total);

  std::FILE* out_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace drelvan::cli
