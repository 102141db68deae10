#pragma once

#include <memory>
#include <optional>
#include <string>

#include "backends/Backend.h"
#include "base/InterruptRequest.h"
#include "links/bitbang/PortChoice.h"
#include "port/ftdi/FtdiPinStream.h"
#include "port/ftdi/FtdiTransport.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// An FT232R in synchronous bit-bang mode: "ftdi" for the first one, "ftdi:SERIAL" for the one
// with that serial number; through libftdi1 on Linux, FTDI's D2XX driver on Windows. Its
// discovery lists the adapters on USB.
BackendEntry FtdiEntry();

// The back end the entry makes for a name it recognises, its transport's deadlines and pace
// measured on this clock: the tests give an emulated adapter's time.
std::unique_ptr<Backend> MakeFtdiBackend(const std::string& name, const BackendSettings& settings,
                                         FtdiClock clock);

// The link both FT232R back ends make on their adapter's pin stream: the FT232R's own link
// (FtdiLink) on pins over the stream, with a TracingPinStream between them when a trace is asked
// for; its phase from the crystal, whose polled writes it then streams. The stream must outlive
// the link.
std::unique_ptr<ProgrammerLink> MakeFtdiLink(FtdiPinStream& stream, const PortChoice& port, InterruptRequest& interrupt,
                                             const LinkOptions& options);

// Why this build or this system cannot reach an FT232R at all (a Linux build without libftdi1, a
// Windows without FTDI's D2XX driver), or nothing when it can.
std::optional<std::string> FtdiUnavailable();

}  // namespace drelvan
