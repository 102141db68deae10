#include "backends/ftdi/FtdiBackend.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "backends/ftdi/FtdiOptions.h"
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
  OwnedFtdiLink(FtdiLinkParts parts, const PortChoice& port, bool misoWired, double phaseMs, bool streamWrites,
                const ChipDescription& chip)
      : FtdiLinkParts(std::move(parts)), FtdiLink(*FtdiLinkParts::pins, port, misoWired, phaseMs, streamWrites, chip) {}
};

// The adapter's pin stream, and the rate its open measured.
class FtdiStreamBackend : public FtdiBackend {
 public:
  FtdiStreamBackend(std::unique_ptr<FtdiSampleStream> stream, PortChoice port)
      : stream_(std::move(stream)), port_(std::move(port)) {}
  std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options) override {
    return MakeFtdiLink(*stream_, port_, interrupt, options);
  }
  std::optional<double> MeasuredSampleRate() const override { return drelvan::MeasuredSampleRate(*stream_); }
  std::optional<std::string> SampleRateFallback() const override { return FasterRateRefused(stream_->Calibration()); }
  // The rate as the open measured it, and a crystal's rate it fell back from.
  std::vector<std::string> SummaryLines() const override {
    std::vector<std::string> lines;
    if (const std::optional<double> rate = MeasuredSampleRate()) {
      char line[80];
      std::snprintf(line, sizeof line, "FT232R: %.0f samples a second, as measured at the open", *rate);
      lines.push_back(line);
    }
    for (const std::string& line : RateFallbackLines(*stream_)) lines.push_back(line);
    return lines;
  }

 private:
  std::unique_ptr<FtdiSampleStream> stream_;
  PortChoice port_;
};

// The adapter's serial number, empty for the first one; nothing for a name that is no FT232R's.
std::optional<std::string> ParseFtdiName(std::string_view name) {
  if (name == "ftdi") return std::string();
  if (name.rfind("ftdi:", 0) == 0 && name.size() > 5) return std::string(name.substr(5));
  return std::nullopt;
}

bool IsFtdiName(std::string_view name) { return ParseFtdiName(name).has_value(); }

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

// Why this build or this system cannot reach an FT232R at all (a Linux build without libftdi1, a
// Windows without FTDI's D2XX driver), or nothing when it can.
std::optional<std::string> FtdiUnavailable() {
#if defined(_WIN32)
  return D2xxMissing();
#else
  if (!HaveLibFtdi()) return "this build has no FT232R support (libftdi1)";
  return std::nullopt;
#endif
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
  const double phaseMs = FtdiLinkPhaseMs(stream, *options.chip, options.crystalMhz);
  // A user who knows the crystal has every write read back, so polled writes may be streamed.
  auto link = std::make_unique<OwnedFtdiLink>(std::move(parts), port, options.misoWired, phaseMs,
                                              options.crystalMhz.has_value(), *options.chip);
  link->KnowCrystal(options.crystalMhz);
  return link;
}

BackendEntry FtdiEntry() {
  return {.names = "ftdi, ftdi:SERIAL",
          .recognises = &IsFtdiName,
          .make = &MakeSteadyFtdiBackend,
          .discover = &DiscoverFtdi,
          .help = "ftdi: the first FT232R (USB 0403:6001) in synchronous bit-bang mode,\n"
                  "paced by the adapter's own clock (TXD, RTS, DTR, CTS pins as the\n"
                  "serial wiring); ftdi:SERIAL the one with that serial number",
          .options = {&InvertOption()},
          .unavailable = &FtdiUnavailable};
}

std::unique_ptr<FtdiBackend> MakeFtdiBackend(const std::string& name, const BackendSettings& settings, FtdiClock clock) {
  const std::string serial = ParseFtdiName(name).value_or(std::string());
  // Messages name the adapter as the user did; nothing is opened before the job opens it.
  return std::make_unique<FtdiStreamBackend>(
      std::make_unique<FtdiSampleStream>([serial, clock] { return OpenSystemTransport(serial, clock); }, name,
                                     ReadInversion(settings.options)),
      PortChoice(1, name));
}

}  // namespace drelvan
