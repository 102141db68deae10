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

// The back end the entry makes, with what its open measured.
class FtdiBackend : public Backend {
 public:
  // The samples a second the FT232R's stream was counted at, as measured at its open; nothing
  // before an open measured it.
  virtual std::optional<double> MeasuredSampleRate() const = 0;
  // Where the open asked for a faster rate than the usual (a crystal's phases) and fell back to
  // the usual one: what it asked and why it could not have it. Nothing otherwise.
  virtual std::optional<std::string> SampleRateFallback() const = 0;
};

// The back end the entry makes for a name it recognises, its transport's deadlines and pace
// measured on this clock: the tests give an emulated adapter's time.
std::unique_ptr<FtdiBackend> MakeFtdiBackend(const std::string& name, const BackendSettings& settings,
                                             FtdiClock clock);

// The link both FT232R back ends make on their adapter's pin stream: the FT232R's own link
// (FtdiLink) on pins over the stream, with a TracingPinStream between them when a trace is asked
// for; its phase from the crystal, whose polled writes it then streams. The stream must outlive
// the link.
std::unique_ptr<ProgrammerLink> MakeFtdiLink(FtdiPinStream& stream, const PortChoice& port, InterruptRequest& interrupt,
                                             const LinkOptions& options);

}  // namespace drelvan
