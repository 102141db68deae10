#include "backends/bridge/BridgeBackend.h"

#include <cmath>

#include "base/ChipDescription.h"
#include "links/bridge/BridgeLink.h"
#include "port/PortName.h"
#include "port/serial/SerialBytes.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"

namespace drelvan {

namespace {

constexpr std::string_view Prefix = "bridge:";
// The board's ATmega328P, whose cycles the phases are counted in.
constexpr double BoardCpuMhz = 16;

class BridgeBackend : public Backend {
 public:
  BridgeBackend(const std::string& name, const BackendSettings& settings)
      : port_(name.substr(Prefix.size())), baud_(settings.baud) {}

  // The board drives the chip's lines itself: there are none here to trace, and it always reads
  // MISO. A crystal the user knows gives the board its shortest phase, 10 % over the chip's 24
  // periods for the board's resonator.
  std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options) override {
    BridgeSettings settings;
    settings.baud = baud_;
    if (options.crystalMhz) {
      settings.phaseCycles =
          static_cast<std::uint16_t>(std::ceil(SckPhaseCrystalPeriods / *options.crystalMhz * 1.1 * BoardCpuMhz));
    }
    return std::make_unique<BridgeLink>(MakeSystemSerialBytes(), port_, SerialBytesDevice(port_), interrupt, settings);
  }
  // No lines of the host's own: nothing drives this platform.
  Platform& LinePlatform() override { return platform_; }
  PortChoice Port() const override { return PortChoice(1, port_); }

 private:
  std::string port_;
  long baud_;
  RealClock clock_;
  SimPlatform platform_{clock_};
};

bool IsBridgeName(std::string_view name) {
  return name.substr(0, Prefix.size()) == Prefix && IsSerialPortName(name.substr(Prefix.size()));
}

std::unique_ptr<Backend> MakeBridgeBackend(const std::string& name, const BackendSettings& settings) {
  return std::make_unique<BridgeBackend>(name, settings);
}

}  // namespace

BackendEntry BridgeEntry() { return {"bridge:PORT", &IsBridgeName, &MakeBridgeBackend, nullptr}; }

}  // namespace drelvan
