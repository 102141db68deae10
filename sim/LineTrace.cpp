/*
 * Folds line changes into full levels, one event each.
 */
#include "sim/LineTrace.h"

namespace drelvan {

void LineTrace::PortOpened(std::int64_t ticks) {
  levels_ = LineLevels{};
  events_.push_back({ticks, levels_});
}

void LineTrace::Changed(std::int64_t ticks, LineChange change) {
  // Qualified, since the member Changed hides the function.
  levels_ = drelvan::Changed(levels_, change);
  events_.push_back({ticks, levels_});
}

}  // namespace drelvan
