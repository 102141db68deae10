#include "sim/Clocks.h"

#include <chrono>

namespace drelvan {

std::int64_t RealClock::Read() {
  last_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::steady_clock::now().time_since_epoch())
              .count();
  return last_;
}

}  // namespace drelvan
