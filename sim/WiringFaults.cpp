#include "sim/WiringFaults.h"

#include <array>
#include <utility>

namespace drelvan {

namespace {

constexpr std::array<std::pair<const char*, WiringFault>, 9> Words{{
    {"no-supply", WiringFault::NoSupply},
    {"no-crystal", WiringFault::NoCrystal},
    {"open:RST", WiringFault::OpenReset},
    {"open:SCK", WiringFault::OpenClock},
    {"open:MOSI", WiringFault::OpenDataIn},
    {"open:MISO", WiringFault::OpenDataOut},
    {"swapped", WiringFault::Swapped},
    {"inverted-miso", WiringFault::InvertedDataOut},
    {"running", WiringFault::Running},
}};

}  // namespace

std::optional<WiringFault> WiringFaultNamed(const std::string& word) {
  for (const auto& [name, fault] : Words) {
    if (word == name) return fault;
  }
  return std::nullopt;
}

const char* WiringFaultWords() {
  return "no-supply, no-crystal, open:RST, open:SCK, open:MOSI, open:MISO, swapped, inverted-miso, running";
}

WiringFaults::WiringFaults(LineListener& chip, const CtsSource& miso, WiringFault fault, bool openInputHigh)
    : chip_(chip), miso_(miso), fault_(fault), openInputHigh_(openInputHigh) {}

void WiringFaults::LinesChanged(std::int64_t ns, const LineLevels& levels) {
  LineLevels pins = levels;
  switch (fault_) {
    // An unpowered or unclocked chip samples nothing: it is as if no line reached it.
    case WiringFault::NoSupply:
    case WiringFault::NoCrystal: return;
    // The pin's own pull-down or pull-up holds it (0401G: RST's pull-down, port 1's pull-ups).
    case WiringFault::OpenReset:
    case WiringFault::Running: pins.dtr = false; break;
    case WiringFault::OpenClock: pins.rts = true; break;
    case WiringFault::OpenDataIn: pins.brk = false; break;
    // The chip's SCK pin gets the data line (high where no break holds it low), its MOSI pin
    // the clock line.
    case WiringFault::Swapped:
      pins.rts = !levels.brk;
      pins.brk = !levels.rts;
      break;
    case WiringFault::None:
    case WiringFault::OpenDataOut:
    case WiringFault::InvertedDataOut: break;
  }
  if (given_ == pins) return;
  given_ = pins;
  chip_.LinesChanged(ns, pins);
}

bool WiringFaults::Cts(std::int64_t ns) const {
  switch (fault_) {
    // A dead pin sits a diode drop above ground, below every input's threshold.
    case WiringFault::NoSupply: return false;
    case WiringFault::OpenDataOut: return openInputHigh_;
    case WiringFault::InvertedDataOut: return !miso_.Cts(ns);
    case WiringFault::Running: return (ns / RunningToggleNs) % 2 == 0;
    case WiringFault::None:
    case WiringFault::NoCrystal:
    case WiringFault::OpenReset:
    case WiringFault::OpenClock:
    case WiringFault::OpenDataIn:
    case WiringFault::Swapped: break;
  }
  return miso_.Cts(ns);
}

}  // namespace drelvan
