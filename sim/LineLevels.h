#pragma once

#include <cstdint>

namespace drelvan {

// The three output lines of a port. brk true: a break holds the transmit line at its spacing
// level, which the chip's data input reads as 0.
struct LineLevels {
  bool dtr = false;
  bool rts = false;
  bool brk = false;
  bool operator==(const LineLevels&) const = default;
};

// Something wired to a virtual port's lines: the chip model.
class LineListener {
 public:
  virtual ~LineListener() = default;
  virtual void LinesChanged(std::int64_t ns, const LineLevels& levels) = 0;
};

}  // namespace drelvan
