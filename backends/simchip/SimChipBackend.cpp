#include "backends/simchip/SimChipBackend.h"

#include "backends/LineBackend.h"
#include "backends/simchip/SimChipOptions.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"
#include "sim/WiringFaults.h"

namespace drelvan {

namespace {

// The virtual port is COM2 to the driver; messages name it as the user did.
constexpr int VirtualPortNumber = 2;

// What the options ask of the simulated port.
struct SimChipSettings {
  bool virtualClock = false;  // --fast: waits take no real time
  long lineChangeNs = 0;      // --sim-line-us: what each line change costs, as through a USB adapter
  SimFault fault;
  std::vector<std::uint16_t> stuck;
  WiringFault wiring = WiringFault::None;

  explicit SimChipSettings(const BackendOptionValues& options) {
    virtualClock = OptionGiven(options, FastOption().name);
    const std::vector<std::string>& lineUs = OptionValues(options, SimLineUsOption().name);
    if (!lineUs.empty()) lineChangeNs = ParseOptionCount(SimLineUsOption().name, lineUs.back()) * 1000;
    SimFaults faults = ReadSimFaults(options);
    fault = faults.port;
    stuck = std::move(faults.stuck);
    wiring = faults.wiring;
  }
};

class SimChipBackend : public LineBackend {
 public:
  SimChipBackend(const std::string& name, const BackendSettings& backendSettings)
      : name_(name), chip_(SimulatedChip(backendSettings.options, *backendSettings.chip)) {
    const SimChipSettings settings(backendSettings.options);
    if (settings.virtualClock) {
      clock_ = std::make_unique<VirtualClock>();
    } else {
      clock_ = std::make_unique<RealClock>();
    }
    platform_ = std::make_unique<SimPlatform>(*clock_);
    VirtualPort& port = platform_->AddPort(ComName(VirtualPortNumber));
    // The simulated bench has the fourth wire; only a job that reads looks at it. A serial
    // port's receiver reads an open CTS as not asserted.
    wiring_ = std::make_unique<WiringFaults>(chip_, chip_, settings.wiring, false);
    port.device = wiring_.get();
    port.cts = wiring_.get();
    port.changeNs = settings.lineChangeNs;
    switch (settings.fault.kind) {
      case SimFault::Kind::None: break;
      case SimFault::Kind::Absent: port.state = PortState::Absent; break;
      case SimFault::Kind::Busy: port.state = PortState::Busy; break;
      case SimFault::Kind::Refuse: port.state = PortState::Refusing; break;
      case SimFault::Kind::NoBreak:  // as Linux answers for an adapter whose driver has no break
        port.refused = LineChange::StartBreak;
        port.refusal = {PortErrorKind::NotSupported, "the simulated adapter has no break"};
        break;
      case SimFault::Kind::FakeBreak:  // a CH340 without a break register
        port.slowChange = LineChange::StopBreak;
        port.slowNs = 196'000'000;
        break;
      case SimFault::Kind::Unplug: port.failAfter = settings.fault.afterCalls; break;
    }
    CheckStuckBytesFit(ReadSimFaults(backendSettings.options), chip_.Description());
    for (const std::uint16_t address : settings.stuck) chip_.MakeStuck(address);
    if (backendSettings.setUpChip) backendSettings.setUpChip(chip_);
  }

  Platform& LinePlatform() override { return *platform_; }
  PortChoice Port() const override { return PortChoice(VirtualPortNumber, name_); }
  const ChipModel* Chip() const override { return &chip_; }

 private:
  std::string name_;
  std::unique_ptr<SimClock> clock_;
  ChipModel chip_;
  std::unique_ptr<WiringFaults> wiring_;
  std::unique_ptr<SimPlatform> platform_;
};

bool IsSimName(std::string_view name) { return name == "sim"; }

}  // namespace

BackendEntry SimChipEntry() {
  return {.names = "sim",
          .recognises = &IsSimName,
          .make = &MakeBackendOf<SimChipBackend>,
          .discover = nullptr,
          .help = "sim: a simulated chip (--sim-chip) on a virtual port",
          .options = {&FastOption(), &SimFaultOption(), &SimLineUsOption(), &SimChipOption()},
          .simulatedChip = true,
          .wallClock = [](const BackendOptionValues& options) { return !OptionGiven(options, FastOption().name); }};
}

}  // namespace drelvan
