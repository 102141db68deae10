#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "port/Platform.h"
#include "sim/LineLevels.h"

namespace drelvan {

// Every level the three lines took, with the counter time of the call that set it.
class LineTrace {
 public:
  struct Event {
    std::int64_t ticks;
    LineLevels levels;  // all three lines after this event
  };

  explicit LineTrace(std::int64_t ticksPerSecond = 1'000'000'000) : ticksPerSecond_(ticksPerSecond) {}

  // A port came up with its settings: DTR and RTS cleared, no break.
  void PortOpened(std::int64_t ticks);
  void Changed(std::int64_t ticks, LineChange change);

  // The level read at each CTS read (the chip's MISO in the four-wire layout), and how many line
  // events came before the read: a read and the change after it can carry the same counter time.
  struct CtsSample {
    std::int64_t ticks;
    bool level;
    std::size_t eventsBefore;
  };
  void CtsRead(std::int64_t ticks, bool level) { CtsRead(ticks, level, events_.size()); }
  // A read whose level came later than the read itself (a batched read).
  void CtsRead(std::int64_t ticks, bool level, std::size_t eventsBefore) {
    ctsSamples_.push_back({ticks, level, eventsBefore});
  }
  std::size_t EventCount() const { return events_.size(); }
  const std::vector<CtsSample>& CtsSamples() const { return ctsSamples_; }

  const std::vector<Event>& Events() const { return events_; }
  std::int64_t TicksPerSecond() const { return ticksPerSecond_; }
  void SetTicksPerSecond(std::int64_t rate) { ticksPerSecond_ = rate; }

 private:
  std::int64_t ticksPerSecond_;
  LineLevels levels_;
  std::vector<Event> events_;
  std::vector<CtsSample> ctsSamples_;
};

}  // namespace drelvan
