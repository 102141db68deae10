#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sim/CtsSource.h"
#include "sim/LineLevels.h"

namespace drelvan {

// A fault in the wires between the programmer and the chip (docs/wiring.md, "Troubleshooting").
enum class WiringFault {
  None,
  NoSupply,       // VCC off: the chip decodes nothing and its MISO pin sits low
  NoCrystal,      // no clock: the chip samples nothing, P1.6's pull-up holds MISO high
  OpenReset,      // RST open: its internal pull-down holds it low, the chip runs its own program
  OpenClock,      // SCK open: P1.7's pull-up holds it high
  OpenDataIn,     // MOSI open: P1.5's pull-up holds it high
  OpenDataOut,    // MISO open: the programmer's input reads what its own bias gives
  Swapped,        // SCK and MOSI swapped
  InvertedDataOut,  // an inverting stage in MISO's path
  Running,        // RST not reaching the chip, whose program moves P1.6
};

// The fault of a --sim-fault word ("no-supply", "open:RST", ...), or none.
std::optional<WiringFault> WiringFaultNamed(const std::string& word);
// The words, as a usage text lists them.
const char* WiringFaultWords();

// The wiring between a programmer's lines and the chip, with one fault in it: it takes the lines
// as the port drives them and hands the chip what the faulty wiring gives it, and gives the
// port's input the MISO the wiring gives. With no fault it passes everything as it is.
//
// openInputHigh: what the programmer's input reads with nothing driving it. A serial port's
// RS-232 receiver reads an open input as not asserted (low); the FT232R's CTS and the bridge's
// D12 have pull-ups (high).
class WiringFaults : public LineListener, public CtsSource {
 public:
  WiringFaults(LineListener& chip, const CtsSource& miso, WiringFault fault, bool openInputHigh);

  void LinesChanged(std::int64_t ns, const LineLevels& levels) override;
  bool Cts(std::int64_t ns) const override;

  WiringFault Fault() const { return fault_; }
  // A running target's program toggles P1.6 every this many ns: slower than a bit, faster
  // than a byte, so that reads of the same byte disagree.
  static constexpr std::int64_t RunningToggleNs = 370'000;

 private:
  LineListener& chip_;
  const CtsSource& miso_;
  WiringFault fault_;
  bool openInputHigh_;
  std::optional<LineLevels> given_;  // what the chip was last handed
};

}  // namespace drelvan
