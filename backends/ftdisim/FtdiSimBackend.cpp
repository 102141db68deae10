#include "backends/ftdisim/FtdiSimBackend.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "backends/ftdi/FtdiBackend.h"
#include "backends/ftdi/FtdiOptions.h"
#include "backends/simchip/SimChipOptions.h"
#include "port/ftdi/FtdiSampleStream.h"
#include "sim/SimFtdiTransport.h"
#include "sim/WiringFaults.h"

namespace drelvan {

namespace {

class FtdiSimBackend : public Backend {
 public:
  FtdiSimBackend(const std::string& name, const BackendSettings& settings) : name_(name), chip_(SimulatedChip(settings.options, *settings.chip)) {
    const SimFaults faults = ReadSimFaults(settings.options);
    const FtdiInversion inversion = ReadInversion(settings.options);
    // Of the faults, the bench has an adapter missing at the open and one unplugged after so
    // many transfers.
    bench_.absent = faults.port.kind == SimFault::Kind::Absent;
    if (faults.port.kind == SimFault::Kind::Unplug) bench_.failAfterWrites = faults.port.afterCalls;
    // The FT232R's CTS has its pull-up: an open MISO reads high.
    wiring_ = std::make_unique<WiringFaults>(chip_, chip_, faults.wiring, true);
    bench_.device = wiring_.get();
    bench_.cts = wiring_.get();
    bench_.inversion = inversion;
    CheckStuckBytesFit(faults, chip_.Description());
    for (const std::uint16_t address : faults.stuck) chip_.MakeStuck(address);
    if (settings.setUpChip) settings.setUpChip(chip_);
    stream_ = std::make_unique<FtdiSampleStream>(SimFtdiTransport::Opener(bench_), name, inversion);
  }

  std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options) override {
    // Messages name the adapter as the user did.
    return MakeFtdiLink(*stream_, PortChoice(1, name_), interrupt, options);
  }
  const ChipModel* Chip() const override { return &chip_; }
  // A real adapter adds a round trip to each transfer: the user's estimate of the real job.
  std::string JobTimeNote() const override {
    std::string note = " of samples";
    if (const std::optional<double> rate = MeasuredSampleRate(*stream_)) {
      note += " at " + std::to_string(std::lround(*rate)) + " a second (as measured)";
    }
    return note + " in " + std::to_string(bench_.writes) + " USB transfers";
  }
  std::vector<std::string> SummaryLines() const override { return RateFallbackLines(*stream_); }

 private:
  std::string name_;
  ChipModel chip_;
  std::unique_ptr<WiringFaults> wiring_;
  SimFtdiBench bench_;
  std::unique_ptr<FtdiSampleStream> stream_;
};

bool IsFtdiSimName(std::string_view name) { return name == "ftdi-sim"; }

// The bench has no port of a serial driver, and its time is its samples.
std::optional<std::string> CheckFtdiSimOptions(const BackendOptionValues& options) {
  const std::vector<std::string>& faults = OptionValues(options, SimFaultOption().name);
  const bool benchFaults = std::all_of(faults.begin(), faults.end(), [](const std::string& fault) {
    return fault == "absent" || fault.rfind("unplug:", 0) == 0 || fault.rfind("stuck:", 0) == 0 || IsWiringFault(fault);
  });
  if (!benchFaults) {
    return "with --port ftdi-sim, --sim-fault takes absent, unplug:N (N transfers succeed) or stuck:ADDR, or a wiring fault";
  }
  if (OptionGiven(options, SimLineUsOption().name)) {
    return "--sim-line-us needs --port sim: the FT232R's lines cost no request each";
  }
  if (OptionGiven(options, FastOption().name)) {
    return "--fast needs --port sim: the time of ftdi-sim is its samples, never the wall clock";
  }
  return std::nullopt;
}

}  // namespace

BackendEntry FtdiSimEntry() {
  return {.names = "ftdi-sim",
          .recognises = &IsFtdiSimName,
          .make = &MakeBackendOf<FtdiSimBackend>,
          .discover = nullptr,
          .help = "ftdi-sim the same back end into the simulated chip",
          .options = {&InvertOption(), &SimFaultOption(), &SimChipOption()},
          .checkOptions = &CheckFtdiSimOptions,
          .simulatedChip = true,
          .wallClock = [](const BackendOptionValues&) { return false; }};
}

}  // namespace drelvan
