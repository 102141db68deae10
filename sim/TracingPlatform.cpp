#include "sim/TracingPlatform.h"

namespace drelvan {

TracingPlatform::TracingPlatform(Platform& inner, LineTrace& trace) : inner_(inner), trace_(trace) {
  trace_.SetTicksPerSecond(inner_.CounterFrequency());
}

bool TracingPlatform::ConfigureDevice(PortHandleValue handle, const std::string& mode) {
  const std::int64_t ticks = inner_.CounterValue();
  const bool ok = inner_.ConfigureDevice(handle, mode);
  if (ok) trace_.PortOpened(ticks);
  return ok;
}

bool TracingPlatform::Escape(PortHandleValue handle, LineChange change) {
  const std::int64_t ticks = inner_.CounterValue();
  const bool ok = inner_.Escape(handle, change);
  if (ok) trace_.Changed(ticks, change);
  return ok;
}

std::optional<bool> TracingPlatform::ReadCts(PortHandleValue handle) {
  const std::int64_t ticks = inner_.CounterValue();
  const std::optional<bool> level = inner_.ReadCts(handle);
  if (level) trace_.CtsRead(ticks, *level);
  return level;
}

}  // namespace drelvan
