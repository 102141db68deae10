#include "backends/ftdi/FtdiBackend.h"

#include <utility>

#include "backends/Backend.h"
#include "port/ftdi/FtdiPlatform.h"
#include "port/ftdi/FtdiTransport.h"
#if defined(_WIN32)
#include "port/ftdi/D2xxLibrary.h"
#include "port/ftdi/D2xxTransport.h"
#endif

namespace drelvan {

namespace {

// The adapter's platform, and the rate its open measured.
class FtdiPlatformBackend : public Backend {
 public:
  FtdiPlatformBackend(std::unique_ptr<FtdiPlatform> platform, PortChoice port)
      : platform_(std::move(platform)), port_(std::move(port)) {}
  Platform& LinePlatform() override { return *platform_; }
  PortChoice Port() const override { return port_; }
  std::optional<double> MeasuredSampleRate() const override {
    if (platform_->Calibration().rate <= 0) return std::nullopt;
    return platform_->SampleRate();
  }
  std::optional<std::string> SampleRateFallback() const override { return FasterRateRefused(platform_->Calibration()); }

 private:
  std::unique_ptr<FtdiPlatform> platform_;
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

BackendEntry FtdiEntry() { return {"ftdi, ftdi:SERIAL", &IsFtdiName, &MakeSteadyFtdiBackend, &DiscoverFtdi}; }

std::unique_ptr<Backend> MakeFtdiBackend(const std::string& name, const BackendSettings& settings, FtdiClock clock) {
  const std::string serial = name.size() > 4 ? name.substr(5) : std::string();
  // The driver sees the adapter as COM1; nothing is opened before the job opens it.
  return std::make_unique<FtdiPlatformBackend>(
      std::make_unique<FtdiPlatform>([serial, clock] { return OpenSystemTransport(serial, clock); }, name,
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
