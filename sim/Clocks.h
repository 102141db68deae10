#pragma once

#include <cstdint>

namespace drelvan {

// The counter behind a simulated port, in nanoseconds.
class SimClock {
 public:
  virtual ~SimClock() = default;
  // A reading as the driver takes it; the virtual clock moves on with every reading.
  virtual std::int64_t Read() = 0;
  // The time now, without moving the clock: what a line change is stamped with.
  virtual std::int64_t Now() const = 0;
  // Lets ns pass on the clock: what a slow line change costs the job.
  virtual void Pass(std::int64_t ns) = 0;
};

// The machine's monotonic clock: a simulated job takes as long as it would on hardware. Line
// changes are stamped with the last reading, as on the virtual clock: the driver reads the
// counter right before every change, and a second reading per change would slow the job.
class RealClock : public SimClock {
 public:
  std::int64_t Read() override;
  std::int64_t Now() const override { return last_; }
  // Busy, as the driver of a USB adapter keeps the caller while its request goes out.
  void Pass(std::int64_t ns) override;

 private:
  std::int64_t last_ = 0;
};

// A counter that advances a fixed step per reading, so a job that waits 47 s runs in a fraction
// of a second while every wait is still measured by polling.
class VirtualClock : public SimClock {
 public:
  explicit VirtualClock(std::int64_t stepNs = 1000) : step_(stepNs) {}
  std::int64_t Read() override { return now_ += step_; }
  std::int64_t Now() const override { return now_; }
  void Pass(std::int64_t ns) override { now_ += ns; }
  // Readings taken, as long as nothing but readings has moved the clock.
  std::int64_t Readings() const { return now_ / step_; }

 private:
  std::int64_t step_;
  std::int64_t now_ = 0;
};

}  // namespace drelvan
