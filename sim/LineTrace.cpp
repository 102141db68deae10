#include "sim/LineTrace.h"

namespace drelvan {

void LineTrace::PortOpened(std::int64_t ticks) {
  levels_ = LineLevels{};
  events_.push_back({ticks, levels_});
}

void LineTrace::Changed(std::int64_t ticks, LineChange change) {
  switch (change) {
    case LineChange::SetDtr: levels_.dtr = true; break;
    case LineChange::ClearDtr: levels_.dtr = false; break;
    case LineChange::SetRts: levels_.rts = true; break;
    case LineChange::ClearRts: levels_.rts = false; break;
    case LineChange::StartBreak: levels_.brk = true; break;
    case LineChange::StopBreak: levels_.brk = false; break;
  }
  events_.push_back({ticks, levels_});
}

}  // namespace drelvan
