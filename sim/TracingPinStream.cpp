#include "sim/TracingPinStream.h"

#include <algorithm>

#include "port/ftdi/FtdiTransport.h"

namespace drelvan {

TracingPinStream::TracingPinStream(FtdiPinStream& inner, LineTrace& trace) : inner_(inner), trace_(trace) {
  trace_.SetTicksPerSecond(1'000'000'000);  // the stream's clock counts nanoseconds
}

bool TracingPinStream::Open() {
  const std::int64_t ticks = inner_.NowNs();
  const bool ok = inner_.Open();
  if (ok) {
    trace_.PortOpened(ticks);
    levels_ = ftdi_pin::Txd;  // at rest: DTR and RTS low, no break
  }
  return ok;
}

bool TracingPinStream::SetPins(std::uint8_t levels) {
  const std::int64_t ticks = inner_.NowNs();
  const bool ok = inner_.SetPins(levels);
  if (!ok) return ok;
  const auto changed = static_cast<std::uint8_t>((levels ^ levels_) & ftdi_pin::Outputs);
  const auto high = [&](std::uint8_t pin) { return (levels & pin) != 0; };
  if (changed & ftdi_pin::Dtr) trace_.Changed(ticks, high(ftdi_pin::Dtr) ? LineChange::SetDtr : LineChange::ClearDtr);
  if (changed & ftdi_pin::Rts) trace_.Changed(ticks, high(ftdi_pin::Rts) ? LineChange::SetRts : LineChange::ClearRts);
  if (changed & ftdi_pin::Txd) {
    trace_.Changed(ticks, high(ftdi_pin::Txd) ? LineChange::StopBreak : LineChange::StartBreak);
  }
  levels_ = static_cast<std::uint8_t>(levels & ftdi_pin::Outputs);
  return ok;
}

void TracingPinStream::MarkInput() {
  // After the call: the stream may first give the level just set a sample of its own.
  inner_.MarkInput();
  marks_.push_back({inner_.NowNs(), trace_.EventCount()});
}

std::optional<std::vector<bool>> TracingPinStream::CollectMarks() {
  const std::optional<std::vector<bool>> levels = inner_.CollectMarks();
  if (levels && levels->size() == marks_.size()) {
    for (std::size_t i = 0; i < marks_.size(); ++i) trace_.CtsRead(marks_[i].ticks, (*levels)[i], marks_[i].eventsBefore);
  }
  marks_.clear();
  return levels;
}

std::vector<bool> TracingPinStream::ArrivedMarks() {
  std::vector<bool> levels = inner_.ArrivedMarks();
  const std::size_t n = std::min(levels.size(), marks_.size());
  for (std::size_t i = 0; i < n; ++i) trace_.CtsRead(marks_[i].ticks, levels[i], marks_[i].eventsBefore);
  marks_.erase(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(n));
  return levels;
}

}  // namespace drelvan
