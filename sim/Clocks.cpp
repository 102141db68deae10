/*
 * Reads the machine's steady clock, and passes time by polling it.
 */
#include "sim/Clocks.h"

#include <chrono>

namespace drelvan {

namespace {

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::int64_t RealClock::Read() {
  last_ = SteadyNs();
  return last_;
}

void RealClock::Pass(std::int64_t ns) {
  // Leaves last_ alone, so Now() still gives the last reading.
  const std::int64_t end = SteadyNs() + ns;
  while (SteadyNs() < end) {
  }
}

}  // namespace drelvan
