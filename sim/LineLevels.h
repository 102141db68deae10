#pragma once

#include <cstdint>

#include "port/Platform.h"

namespace drelvan {

// The three output lines of a port. brk true: a break holds the transmit line at its spacing
// level, which the chip's data input reads as 0.
struct LineLevels {
  bool dtr = false;
  bool rts = false;
  bool brk = false;
  bool operator==(const LineLevels&) const = default;
};

// The lines after one change.
constexpr LineLevels Changed(LineLevels levels, LineChange change) {
  switch (change) {
    case LineChange::SetDtr: levels.dtr = true; break;
    case LineChange::ClearDtr: levels.dtr = false; break;
    case LineChange::SetRts: levels.rts = true; break;
    case LineChange::ClearRts: levels.rts = false; break;
    case LineChange::StartBreak: levels.brk = true; break;
    case LineChange::StopBreak: levels.brk = false; break;
  }
  return levels;
}

// Something wired to a virtual port's lines: the chip model.
class LineListener {
 public:
  virtual ~LineListener() = default;
  virtual void LinesChanged(std::int64_t ns, const LineLevels& levels) = 0;
};

}  // namespace drelvan
