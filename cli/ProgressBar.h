#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "jobs/JobHooks.h"

namespace drelvan::cli {

// A one-line progress bar on stderr: bytes written of the total, time spent, time left. Drawn
// only on a terminal, and at most ten times a second.
class ProgressBar : public JobObserver {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ProgressBar(std::FILE* out, bool enabled, Clock now = std::chrono::steady_clock::now);

  // What each byte takes by the job's own waits, in a run on the real clock: the time left is
  // estimated from it until the bytes themselves have taken a second. Without it the first
  // bytes tell.
  void ExpectPerByte(double ms) { expectedMsPerByte_ = ms; }
  // What each byte of the job costs against the others, in the order they are listed: 0 for a
  // byte that is listed but not sent (an FF after --erase). Without it every byte costs the same.
  void WeighBytes(const std::vector<double>& weights);

  void ByteListed(std::size_t done, std::size_t total) override;
  // Wipes the bar off its line (before a listing line is printed there, and at the end).
  void Clear();
  // A second job of the same run (the read-back after a flash) counts its time from here.
  void Restart();

 private:
  void Draw(std::size_t done, std::size_t total);

  // The cost of the first done bytes.
  double CostOf(std::size_t done) const;
  // Seconds left, or below 0 when nothing tells yet.
  double SecondsLeft(std::size_t done, std::size_t total) const;

  std::FILE* out_;
  bool enabled_;
  Clock now_;
  bool shown_ = false;
  double expectedMsPerByte_ = 0;
  std::vector<double> costBefore_;  // costBefore_[n]: what the first n bytes cost; empty: n
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
  // The first byte of the job and when it came: the entry before it (200 ms) is no byte's time.
  std::size_t firstDone_ = 0;
  std::chrono::steady_clock::time_point firstAt_;
};

}  // namespace drelvan::cli
