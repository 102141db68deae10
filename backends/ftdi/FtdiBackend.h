#pragma once

#include <memory>
#include <string>

#include "backends/Backend.h"
#include "port/ftdi/FtdiTransport.h"

namespace drelvan {

// An FT232R in synchronous bit-bang mode through libftdi1: "ftdi" for the first one, "ftdi:SERIAL"
// for the one with that serial number. Its discovery lists the adapters on USB, in a build with
// libftdi1.
BackendEntry FtdiEntry();

// The back end the entry makes for a name it recognises, its transport's deadlines and pace
// measured on this clock: the tests give an emulated adapter's time.
std::unique_ptr<Backend> MakeFtdiBackend(const std::string& name, const BackendSettings& settings,
                                         FtdiClock clock);

}  // namespace drelvan
