#pragma once

#include <cstdint>
#include <string>

#include "base/ChipDescription.h"
#include "links/bitbang/BitBang.h"
#include "links/bitbang/PinLink.h"
#include "links/bitbang/PortChoice.h"
#include "links/bitbang/SerialPins.h"
#include "port/SerialLines.h"

namespace drelvan {

// The programmer on a serial port's lines, bit by bit (SerialPins: DTR the chip's reset, RTS its
// serial clock, the transmit line, moved only by starting and ending a break, its data input,
// and CTS, where the four-wire layout has it, its MISO). Each change goes out as it is made and
// each answer is read at once, so every write a job asks to poll is polled.
class BitBangLink : public PinLink {
 public:
  // The port the link opens on the lines (COMn), which also names it in messages; misoWired: the
  // chip's MISO is on CTS; phaseMs: every clock phase and data set-up (CrystalPhaseMs for a
  // known crystal); chip: what is on the end.
  BitBangLink(SerialLines& lines, PortChoice port, bool misoWired = true, double phaseMs = BitPhaseMs,
              const ChipDescription& chip = At89s8252);

  bool Open() override;
  std::string NotReadyReason() const override { return Reason(lines_.OpenError().reason); }
  void Close() override { lines_.ClosePort(); }
  // Every change has reached the chip as it was made.
  std::int64_t Position() const override { return 0; }
  std::int64_t Delivered() const override { return 0; }

  SerialLines& Lines() { return lines_; }

 private:
  SerialLines& lines_;
  SerialPins pins_;
};

}  // namespace drelvan
