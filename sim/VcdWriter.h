#pragma once

#include <ostream>
#include <string>

#include "sim/LineTrace.h"

namespace drelvan {

// Writes a trace as a Value Change Dump with 1 ns resolution and the signals RST (DTR asserted
// = 1), SCK (RTS asserted = 1) and MOSI (no break = 1), as PulseView, GTKWave and sigrok-cli
// read it; and MISO (CTS asserted = 1) when CTS was read, with the level of each read from the
// moment it was taken. Time 0 is the first event.
void WriteVcd(const LineTrace& trace, std::ostream& out);
// The same into a file; throws DrelvanError when the file cannot be written.
void WriteVcdFile(const LineTrace& trace, const std::string& path);

}  // namespace drelvan
