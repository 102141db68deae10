#include "sim/TracingPlatform.h"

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

}  // namespace drelvan
