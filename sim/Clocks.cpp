#include "sim/Clocks.h"

#include <chrono>

namespace drelvan {

std::int64_t RealClock::Now() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace drelvan
