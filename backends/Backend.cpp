#include "backends/LineBackend.h"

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
  OwnedBitBangLink(LinkParts parts, const PortChoice& port, bool misoWired, double phaseMs, const ChipDescription& chip)
      : LinkParts(std::move(parts)), BitBangLink(*LinkParts::lines, port, misoWired, phaseMs, chip) {}
};

}  // namespace

std::unique_ptr<ProgrammerLink> LineBackend::MakeLink(InterruptRequest& interrupt, const LinkOptions& options) {
  LinkParts parts;
  if (options.trace) parts.tracing = std::make_unique<TracingPlatform>(LinePlatform(), *options.trace);
  parts.lines = std::make_unique<SerialLines>(parts.tracing ? *parts.tracing : LinePlatform(), interrupt);
  const double phaseMs = LinkPhaseMs(LinePlatform(), *options.chip, options.crystalMhz);
  auto link = std::make_unique<OwnedBitBangLink>(std::move(parts), Port(), options.misoWired, phaseMs, *options.chip);
  link->KnowCrystal(options.crystalMhz);
  return link;
}

}  // namespace drelvan
