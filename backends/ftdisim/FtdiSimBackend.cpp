#include "backends/ftdisim/FtdiSimBackend.h"

#include "backends/ftdi/FtdiBackend.h"
#include "base/DrelvanError.h"
#include "port/ftdi/FtdiSampleStream.h"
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
    stream_ = std::make_unique<FtdiSampleStream>(SimFtdiTransport::Opener(bench_), name, settings.invert);
  }

  std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options) override {
    return MakeFtdiLink(*stream_, Port(), interrupt, options);
  }
  Platform& LinePlatform() override { throw DrelvanError(name_ + ": an FT232R has no serial lines"); }
  // Messages name the adapter as the user did.
  PortChoice Port() const override { return PortChoice(1, name_); }
  const ChipModel* Chip() const override { return &chip_; }
  std::optional<long> UsbTransfers() const override { return bench_.writes; }
  std::optional<double> MeasuredSampleRate() const override {
    if (stream_->Calibration().rate <= 0) return std::nullopt;
    return stream_->SampleRate();
  }
  std::optional<std::string> SampleRateFallback() const override { return FasterRateRefused(stream_->Calibration()); }

 private:
  std::string name_;
  ChipModel chip_;
  SimFtdiBench bench_;
  std::unique_ptr<FtdiSampleStream> stream_;
};

bool IsFtdiSimName(std::string_view name) { return name == "ftdi-sim"; }

std::unique_ptr<Backend> MakeFtdiSimBackend(const std::string& name, const BackendSettings& settings) {
  return std::make_unique<FtdiSimBackend>(name, settings);
}

}  // namespace

BackendEntry FtdiSimEntry() { return {"ftdi-sim", &IsFtdiSimName, &MakeFtdiSimBackend, nullptr}; }

}  // namespace drelvan
