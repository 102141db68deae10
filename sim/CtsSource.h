#pragma once

#include <cstdint>

namespace drelvan {

// What drives a virtual port's CTS input: in the four-wire layout, the chip's MISO.
class CtsSource {
 public:
  virtual ~CtsSource() = default;
  // The level at this time, true for asserted.
  virtual bool Cts(std::int64_t ns) const = 0;
};

}  // namespace drelvan
