#include "backends/ftdi/FtdiBackend.h"

#include <utility>

#include "backends/Backend.h"
#include "base/DrelvanError.h"
#include "links/ftdi/FtdiLink.h"
#include "links/ftdi/FtdiPins.h"
#include "port/ftdi/FtdiSampleStream.h"
#include "port/ftdi/FtdiTransport.h"
#include "sim/TracingPinStream.h"
#if defined(_WIN32)
#include "port/ftdi/D2xxLibrary.h"
#include "port/ftdi/D2xxTransport.h"
#endif

namespace drelvan {

namespace {

// What an FT232R link made here drives, made before the link and gone after it.
struct FtdiLinkParts {
  std::unique_ptr<TracingPinStream> tracing;
  std::unique_ptr<FtdiPins> pins;
};

class OwnedFtdiLink : private FtdiLinkParts, public FtdiLink {
 public:
  OwnedFtdiLink(FtdiLinkParts parts, const PortChoice& port, bool misoWired, double phaseMs, bool streamWrites)
      : FtdiLinkParts(std::move(parts)), FtdiLink(*FtdiLinkParts::pins, port, misoWired, phaseMs, streamWrites) {}
};

// The adapter's pin stream, and the rate its open measured.
class FtdiStreamBackend : public Backend {
 public:
  FtdiStreamBackend(std::unique_ptr<FtdiSampleStream> stream, PortChoice port)
      : stream_(std::move(stream)), port_(std::move(port)) {}
  std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options) override {
    return MakeFtdiLink(*stream_, port_, interrupt, options);
  }
  Platform& LinePlatform() override { throw DrelvanError(port_.MessageName() + ": an FT232R has no serial lines"); }
  PortChoice Port() const override { return port_; }
  std::optional<double> MeasuredSampleRate() const override {
    if (stream_->Calibration().rate <= 0) return std::nullopt;
    return stream_->SampleRate();
  }
  std::optional<std::string> SampleRateFallback() const override { return FasterRateRefused(stream_->Calibration()); }

 private:
  std::unique_ptr<FtdiSampleStream> stream_;
  PortChoice port_;
};

bool IsFtdiName(std::string_view name) { return name == "ftdi" || (name.rfind("ftdi:", 0) == 0 && name.size() > 5); }

// The system's own way to an FT232R, its deadlines on this clock.
std::unique_ptr<FtdiTransport> OpenSystemTransport(const std::string& serial, const FtdiClock& clock) {
#if defined(_WIN32)
  return OpenD2xxTransport(serial, clock);
#else
  return OpenLibFtdiTransport(serial, clock);
#endif
}

std::unique_ptr<Backend> MakeSteadyFtdiBackend(const std::string& name, const BackendSettings& settings) {
  return MakeFtdiBackend(name, settings, SteadyClockNs);
}

std::vector<SerialPortInfo> DiscoverFtdi() {
#if defined(_WIN32)
  return ListD2xxAdapters();
#else
  if (!HaveLibFtdi()) return {};
  return ListFt232rAdapters();
#endif
}

}  // namespace

std::unique_ptr<ProgrammerLink> MakeFtdiLink(FtdiPinStream& stream, const PortChoice& port, InterruptRequest& interrupt,
                                             const LinkOptions& options) {
  FtdiLinkParts parts;
  if (options.trace) parts.tracing = std::make_unique<TracingPinStream>(stream, *options.trace);
  parts.pins = std::make_unique<FtdiPins>(parts.tracing ? *parts.tracing : stream, interrupt);
  const double phaseMs = FtdiLinkPhaseMs(stream, options.crystalMhz);
  // A user who knows the crystal has every write read back, so polled writes may be streamed.
  return std::make_unique<OwnedFtdiLink>(std::move(parts), port, options.misoWired, phaseMs,
                                         options.crystalMhz.has_value());
}

BackendEntry FtdiEntry() { return {"ftdi, ftdi:SERIAL", &IsFtdiName, &MakeSteadyFtdiBackend, &DiscoverFtdi}; }

std::unique_ptr<Backend> MakeFtdiBackend(const std::string& name, const BackendSettings& settings, FtdiClock clock) {
  const std::string serial = name.size() > 4 ? name.substr(5) : std::string();
  // Messages name the adapter as the user did; nothing is opened before the job opens it.
  return std::make_unique<FtdiStreamBackend>(
      std::make_unique<FtdiSampleStream>([serial, clock] { return OpenSystemTransport(serial, clock); }, name,
                                         settings.invert),
      PortChoice(1, name));
}

std::optional<std::string> FtdiUnavailable() {
#if defined(_WIN32)
  return D2xxMissing();
#else
  if (!HaveLibFtdi()) return "this build has no FT232R support (libftdi1)";
  return std::nullopt;
#endif
}

}  // namespace drelvan
