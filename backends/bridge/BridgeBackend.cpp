#include "backends/bridge/BridgeBackend.h"

#include <cmath>

#include "base/ChipDescription.h"
#include "links/bridge/BridgeLink.h"
#include "port/PortName.h"
#include "port/serial/SerialBytes.h"

namespace drelvan {

namespace {

constexpr std::string_view Prefix = "bridge:";
// The board's ATmega328P, whose cycles the phases are counted in.
constexpr double BoardCpuMhz = 16;

const BackendOption& BaudOption() {
  static const BackendOption option{
      .name = "--baud",
      .value = "N",
      .help = "with bridge:PORT and bridge-install: the rate of the board's\n"
              "firmware, 115200 unless given",
      .helpAfter = "--port",
      .check =
          [](const std::string& value, const std::vector<std::string>&) {
            const long baud = ParseOptionCount("--baud", value);
            if (baud < 1200 || baud > 2000000) throw BackendOptionError("--baud takes a rate from 1200 to 2000000, not '" + value + "'");
          },
      .refused =
          [](const std::vector<std::string>&) -> std::string {
            return "--baud needs a bridge port (bridge:PORT): the other ports move lines, not bytes";
          },
  };
  return option;
}

// The board's port of a bridge:PORT name; nothing for any other name.
std::optional<std::string> ParseBridgeName(std::string_view name) {
  if (name.substr(0, Prefix.size()) != Prefix || !IsSerialPortName(name.substr(Prefix.size()))) return std::nullopt;
  return std::string(name.substr(Prefix.size()));
}

class BridgeBackend : public Backend {
 public:
  BridgeBackend(const std::string& name, const BackendSettings& settings)
      : port_(*ParseBridgeName(name)), baud_(BridgeBaud(settings.options)) {}

  // The board drives the chip's lines itself: there are none here to trace, and it always reads
  // MISO. A crystal the user knows gives the board its shortest phase, 10 % over the chip's
  // periods (24 on the AT89S8252) for the board's resonator.
  std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options) override {
    BridgeSettings settings;
    if (baud_) settings.baud = *baud_;
    if (options.crystalMhz) {
      settings.crystalMhz = *options.crystalMhz;
      settings.phaseCycles =
          static_cast<std::uint16_t>(std::ceil(options.chip->sckPhaseCrystalPeriods / *options.crystalMhz * 1.1 * BoardCpuMhz));
    }
    return std::make_unique<BridgeLink>(MakeSystemSerialBytes(), port_, SerialBytesDevice(port_), interrupt, settings,
                                        *options.chip);
  }

 private:
  std::string port_;
  std::optional<long> baud_;
};

bool IsBridgeName(std::string_view name) { return ParseBridgeName(name).has_value(); }

}  // namespace

BackendEntry BridgeEntry() {
  return {.names = "bridge:PORT",
          .recognises = &IsBridgeName,
          .make = &MakeBackendOf<BridgeBackend>,
          .discover = nullptr,
          .help = "bridge:PORT an Arduino Uno or Nano running the bridge firmware on\n"
                  "the serial port PORT (bridge:/dev/ttyACM0, bridge:COM5)",
          .options = {&BaudOption()},
          .drivesChipItself = "a bridge board drives the chip itself"};
}

std::optional<std::string> BridgeBoardPort(std::string_view name) {
  if (std::optional<std::string> port = ParseBridgeName(name)) return port;
  if (IsSerialPortName(name)) return std::string(name);
  return std::nullopt;
}

std::optional<long> BridgeBaud(const BackendOptionValues& options) {
  const std::vector<std::string>& values = OptionValues(options, BaudOption().name);
  if (values.empty()) return std::nullopt;
  return ParseOptionCount(BaudOption().name, values.back());
}

}  // namespace drelvan
