#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "sim/ChipModel.h"
#include "sim/LineLevels.h"

namespace drelvan::test {

// The chip behind a gate: passes the line changes on, but stops the job's thread at the nth
// change until the test opens the gate, so that the test can act while the job is under way.
// Opens itself when it goes, so that a failing test does not leave the job stuck.
class GatedChip : public LineListener {
 public:
  GatedChip(ChipModel& chip, long stopAt) : chip_(chip), stopAt_(stopAt) {}
  ~GatedChip() override { Open(); }

  void LinesChanged(std::int64_t ns, const LineLevels& levels) override {
    if (++changes_ == stopAt_) {
      std::unique_lock lock(mutex_);
      reached_ = true;
      reachedSignal_.notify_all();
      openSignal_.wait(lock, [this] { return open_; });
    }
    chip_.LinesChanged(ns, levels);
  }

  bool Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    openSignal_.notify_all();
  }

 private:
  ChipModel& chip_;
  const long stopAt_;
  long changes_ = 0;  // the job's thread alone counts
  std::mutex mutex_;
  std::condition_variable reachedSignal_;
  std::condition_variable openSignal_;
  bool reached_ = false;
  bool open_ = false;
};

}  // namespace drelvan::test
