#include "backends/ftdi/FtdiBackend.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "backends/ftdi/FtdiOptions.h"
#include "port/ftdi/FtdiPlatform.h"
#include "port/ftdi/FtdiTransport.h"
#if defined(_WIN32)
#include "port/ftdi/D2xxLibrary.h"
#include "port/ftdi/D2xxTransport.h"
#endif

namespace drelvan {

namespace {

// The adapter's platform, and the rate its open measured.
class FtdiPlatformBackend : public FtdiBackend {
 public:
  FtdiPlatformBackend(std::unique_ptr<FtdiPlatform> platform, PortChoice port)
      : platform_(std::move(platform)), port_(std::move(port)) {}
  Platform& LinePlatform() override { return *platform_; }
  PortChoice Port() const override { return port_; }
  std::optional<double> MeasuredSampleRate() const override { return drelvan::MeasuredSampleRate(*platform_); }
  std::optional<std::string> SampleRateFallback() const override { return FasterRateRefused(platform_->Calibration()); }
  // The rate as the open measured it, and a crystal's rate it fell back from.
  std::vector<std::string> SummaryLines() const override {
    std::vector<std::string> lines;
    if (const std::optional<double> rate = MeasuredSampleRate()) {
      char line[80];
      std::snprintf(line, sizeof line, "FT232R: %.0f samples a second, as measured at the open", *rate);
      lines.push_back(line);
    }
    for (const std::string& line : RateFallbackLines(*platform_)) lines.push_back(line);
    return lines;
  }

 private:
  std::unique_ptr<FtdiPlatform> platform_;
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
  // The driver sees the adapter as COM1; nothing is opened before the job opens it.
  return std::make_unique<FtdiPlatformBackend>(
      std::make_unique<FtdiPlatform>([serial, clock] { return OpenSystemTransport(serial, clock); }, name,
                                     ReadInversion(settings.options)),
      PortChoice(1, name));
}

}  // namespace drelvan
