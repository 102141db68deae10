#include "backends/simchip/SimChipBackend.h"

#include "sim/Clocks.h"
#include "sim/SimPlatform.h"

namespace drelvan {

namespace {

// The virtual port is COM2 to the driver; messages name it as the user did.
constexpr int VirtualPortNumber = 2;

class SimChipBackend : public Backend {
 public:
  SimChipBackend(const std::string& name, const BackendSettings& settings) : name_(name) {
    if (settings.virtualClock) {
      clock_ = std::make_unique<VirtualClock>();
    } else {
      clock_ = std::make_unique<RealClock>();
    }
    platform_ = std::make_unique<SimPlatform>(*clock_);
    VirtualPort& port = platform_->AddPort(ComName(VirtualPortNumber));
    port.device = &chip_;
    // The simulated bench has the fourth wire; only a job that reads looks at it.
    port.cts = &chip_;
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
    if (settings.setUpChip) settings.setUpChip(chip_);
  }

  Platform& LinePlatform() override { return *platform_; }
  PortChoice Port() const override { return PortChoice(VirtualPortNumber, name_); }
  const ChipModel* Chip() const override { return &chip_; }

 private:
  std::string name_;
  std::unique_ptr<SimClock> clock_;
  ChipModel chip_;
  std::unique_ptr<SimPlatform> platform_;
};

bool IsSimName(std::string_view name) { return name == "sim"; }

std::unique_ptr<Backend> MakeSimChipBackend(const std::string& name, const BackendSettings& settings) {
  return std::make_unique<SimChipBackend>(name, settings);
}

}  // namespace

BackendEntry SimChipEntry() { return {"sim", &IsSimName, &MakeSimChipBackend, nullptr}; }

}  // namespace drelvan
