#include "links/bitbang/BitBangLink.h"

#include <memory>

#include "port/PortMode.h"

namespace drelvan {

BitBangLink::BitBangLink(SerialLines& lines, PortChoice port, bool misoWired, double phaseMs,
                         const ChipDescription& chip)
    : PinLink(pins_, std::move(port), misoWired, phaseMs, chip), lines_(lines), pins_(lines) {
  // A serial port reads each answer at once: polling a byte costs no more than its reads.
  if (misoWired) {
    SetPolicy(std::make_unique<PolledWritePolicy>(pins_, chip, phaseMs));
  } else {
    SetPolicy(std::make_unique<FixedWritePolicy>(pins_, chip, phaseMs));
  }
}

bool BitBangLink::Open() { return lines_.OpenPort(ModeString(Port().number)); }

}  // namespace drelvan
