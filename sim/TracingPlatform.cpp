#include "sim/TracingPlatform.h"

#include <algorithm>

namespace drelvan {

TracingPlatform::TracingPlatform(Platform& inner, LineTrace& trace) : inner_(inner), trace_(trace) {
  trace_.SetTicksPerSecond(inner_.CounterFrequency());
}

bool TracingPlatform::ConfigureDevice(DeviceHandle handle, const std::string& mode) {
  const std::int64_t ticks = inner_.CounterValue();
  const bool ok = inner_.ConfigureDevice(handle, mode);
  if (ok) trace_.PortOpened(ticks);
  return ok;
}

bool TracingPlatform::ChangeLine(DeviceHandle handle, LineChange change) {
  const std::int64_t ticks = inner_.CounterValue();
  const bool ok = inner_.ChangeLine(handle, change);
  if (ok) trace_.Changed(ticks, change);
  return ok;
}

std::optional<bool> TracingPlatform::ReadCts(DeviceHandle handle) {
  const std::int64_t ticks = inner_.CounterValue();
  const std::optional<bool> level = inner_.ReadCts(handle);
  if (level) trace_.CtsRead(ticks, *level);
  return level;
}

void TracingPlatform::MarkCts(DeviceHandle handle) {
  // After the call: a platform may first give the level just set a sample of its own.
  inner_.MarkCts(handle);
  marks_.push_back({inner_.CounterValue(), trace_.EventCount()});
}

std::optional<std::vector<bool>> TracingPlatform::ReadMarkedCts(DeviceHandle handle) {
  const std::optional<std::vector<bool>> levels = inner_.ReadMarkedCts(handle);
  if (levels && levels->size() == marks_.size()) {
    for (std::size_t i = 0; i < marks_.size(); ++i) trace_.CtsRead(marks_[i].ticks, (*levels)[i], marks_[i].eventsBefore);
  }
  marks_.clear();
  return levels;
}

std::vector<bool> TracingPlatform::ReadArrivedCts(DeviceHandle handle) {
  std::vector<bool> levels = inner_.ReadArrivedCts(handle);
  const std::size_t n = std::min(levels.size(), marks_.size());
  for (std::size_t i = 0; i < n; ++i) trace_.CtsRead(marks_[i].ticks, levels[i], marks_[i].eventsBefore);
  marks_.erase(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(n));
  return levels;
}

}  // namespace drelvan
