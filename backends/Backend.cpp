#include "backends/Backend.h"

#include <cmath>

#include "links/bitbang/BitBang.h"
#include "links/bitbang/BitBangLink.h"
#include "port/SerialLines.h"
#include "sim/TracingPlatform.h"

namespace drelvan {

namespace {

// What a bit-bang link made here drives, made before the link and gone after it.
struct LinkParts {
  std::unique_ptr<TracingPlatform> tracing;
  std::unique_ptr<SerialLines> lines;
};

class OwnedBitBangLink : private LinkParts, public BitBangLink {
 public:
  OwnedBitBangLink(LinkParts parts, const PortChoice& port, bool misoWired, double phaseMs, bool streamWrites)
      : LinkParts(std::move(parts)), BitBangLink(*LinkParts::lines, port, misoWired, phaseMs, streamWrites) {}
};

}  // namespace

std::unique_ptr<ProgrammerLink> Backend::MakeLink(InterruptRequest& interrupt, const LinkOptions& options) {
  LinkParts parts;
  if (options.trace) parts.tracing = std::make_unique<TracingPlatform>(LinePlatform(), *options.trace);
  parts.lines = std::make_unique<SerialLines>(parts.tracing ? *parts.tracing : LinePlatform(), interrupt);
  // The phase in whole ticks of the platform's counter, and where the platform's waits come in
  // steps (the FT232R's samples) in whole steps: what the waits will take, and never shorter than
  // the crystal asks. A platform with steps is asked first for steps as short as the phase (the
  // FT232R's sample rate follows the crystal, within what USB carries); without a crystal for
  // the usual phase, so that a job after one with a crystal is as before. The step it then says
  // is the one its open aims at, which the rate measured is at most: a sample is never shorter.
  double phaseMs = BitPhaseMs;
  if (options.crystalMhz) phaseMs = CrystalPhaseMs(*options.crystalMhz, LinePlatform().CounterFrequency());
  LinePlatform().PreferWaitStepMs(phaseMs);
  if (options.crystalMhz) {
    const double step = LinePlatform().WaitStepMs();
    if (step > 0) phaseMs = std::ceil(phaseMs / step - 1e-9) * step;
  }
  // A user who knows the crystal has every write read back, so polled writes may be streamed
  // where the lines batch their reads.
  return std::make_unique<OwnedBitBangLink>(std::move(parts), Port(), options.misoWired, phaseMs,
                                            options.crystalMhz.has_value());
}

}  // namespace drelvan
