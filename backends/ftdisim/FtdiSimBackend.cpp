#include "backends/ftdisim/FtdiSimBackend.h"

#include "port/ftdi/FtdiPlatform.h"
#include "sim/SimFtdiTransport.h"

namespace drelvan {

namespace {

class FtdiSimBackend : public Backend {
 public:
  FtdiSimBackend(const std::string& name, const BackendSettings& settings) : name_(name) {
    // Of the faults, the bench has an adapter missing at the open and one unplugged after so
    // many transfers.
    bench_.absent = settings.fault.kind == SimFault::Kind::Absent;
    if (settings.fault.kind == SimFault::Kind::Unplug) bench_.failAfterWrites = settings.fault.afterCalls;
    bench_.device = &chip_;
    bench_.cts = &chip_;
    bench_.inversion = settings.invert;
    if (settings.setUpChip) settings.setUpChip(chip_);
    platform_ = std::make_unique<FtdiPlatform>(SimFtdiTransport::Opener(bench_), name, settings.invert);
  }

  Platform& LinePlatform() override { return *platform_; }
  // The driver sees the adapter as COM1; messages name it as the user did.
  PortChoice Port() const override { return PortChoice(1, name_); }
  const ChipModel* Chip() const override { return &chip_; }
  std::optional<long> UsbTransfers() const override { return bench_.writes; }
  std::optional<double> MeasuredSampleRate() const override {
    if (platform_->Calibration().rate <= 0) return std::nullopt;
    return platform_->SampleRate();
  }
  std::optional<std::string> SampleRateFallback() const override { return FasterRateRefused(platform_->Calibration()); }

 private:
  std::string name_;
  ChipModel chip_;
  SimFtdiBench bench_;
  std::unique_ptr<FtdiPlatform> platform_;
};

bool IsFtdiSimName(std::string_view name) { return name == "ftdi-sim"; }

std::unique_ptr<Backend> MakeFtdiSimBackend(const std::string& name, const BackendSettings& settings) {
  return std::make_unique<FtdiSimBackend>(name, settings);
}

}  // namespace

BackendEntry FtdiSimEntry() { return {"ftdi-sim", &IsFtdiSimName, &MakeFtdiSimBackend, nullptr}; }

}  // namespace drelvan
