#pragma once

#include <cstdint>

#include "port/ftdi/FtdiTransport.h"

namespace drelvan {

// Pins whose level an inverting level shifter turns over between the FT232R and the chip.
struct FtdiInversion {
  bool dtr = false;
  bool rts = false;
  bool txd = false;
  bool cts = false;
  // The output pins to turn over, as a mask of one sample.
  constexpr std::uint8_t OutputMask() const {
    return static_cast<std::uint8_t>((dtr ? ftdi_pin::Dtr : 0) | (rts ? ftdi_pin::Rts : 0) | (txd ? ftdi_pin::Txd : 0));
  }
};

// The sample that output levels make (ftdi_pin bits, as the chip is to see them), through the
// inversion.
constexpr std::uint8_t FtdiSample(std::uint8_t levels, const FtdiInversion& inversion) {
  return static_cast<std::uint8_t>((levels & ftdi_pin::Outputs) ^ inversion.OutputMask());
}

}  // namespace drelvan
