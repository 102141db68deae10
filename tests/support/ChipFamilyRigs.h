#pragma once

// A chip of the family on each pin back end, for the tests and the benchmark: the serial path
// (a virtual port on the virtual clock) and the FT232R (the simulated adapter), each with the
// chip's own model on its datasheet's timing, the link made for that chip as the back ends make
// it (its phase from the crystal where one is given, and the crystal told to it), and every
// rising clock edge recorded on the way to the chip.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "links/bitbang/BitBang.h"
#include "links/bitbang/BitBangLink.h"
#include "links/ftdi/FtdiLink.h"
#include "links/ftdi/FtdiPins.h"
#include "log/ProgressLog.h"
#include "protocol/ProgrammerLink.h"
#include "log/TextLines.h"
#include "port/SerialLines.h"
#include "port/ftdi/FtdiSampleStream.h"
#include "sim/ChipModel.h"
#include "sim/Clocks.h"
#include "sim/SimFtdiTransport.h"
#include "sim/SimPlatform.h"
#include "tests/support/ForwardingLink.h"

namespace drelvan::test {

// The lines on their way to the chip: each rising SCK edge while RST is high, with the bit it
// clocks in, then on to the chip.
class EdgeTap : public LineListener {
 public:
  struct Edge {
    std::int64_t ns;
    bool mosi;
  };
  explicit EdgeTap(LineListener& chip) : chip_(chip) {}
  void LinesChanged(std::int64_t ns, const LineLevels& levels) override {
    if (levels.dtr && levels.rts && !last_.rts) edges_.push_back({ns, !levels.brk});
    last_ = levels;
    chip_.LinesChanged(ns, levels);
  }
  const std::vector<Edge>& Edges() const { return edges_; }
  // The bytes clocked in, eight edges each, from edge `from` on.
  std::vector<std::uint8_t> Bytes(std::size_t from, std::size_t count) const {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = from; bytes.size() < count && at + 8 <= edges_.size(); at += 8) {
      unsigned value = 0;
      for (std::size_t bit = 0; bit < 8; ++bit) value = value << 1 | (edges_[at + bit].mosi ? 1U : 0U);
      bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
  }

 private:
  LineListener& chip_;
  LineLevels last_;
  std::vector<Edge> edges_;
};

// A link that passes everything on but says it has no page mode: the same chip a byte at a time.
class BytesOnlyLink : public ForwardingLink {
 public:
  using ForwardingLink::ForwardingLink;
  LinkAbilities Abilities() const override {
    LinkAbilities abilities = link_.Abilities();
    abilities.pageMode = false;
    return abilities;
  }
};

inline ChipModel ModelOf(const ChipDescription& chip, std::optional<double> crystalMhz) {
  ChipModel model(chip);
  if (crystalMhz) model.SetCrystalHz(*crystalMhz * 1e6);
  return model;
}

// COM2 with the chip on it and the bit-bang link; each counter reading moves the virtual clock
// readingNs, each line change costs lineNs.
struct SerialChipRig {
  SerialChipRig(const ChipDescription& description, std::optional<double> crystalMhz = std::nullopt,
                std::int64_t readingNs = 1000, long lineNs = 0)
      : clock(readingNs),
        chip(ModelOf(description, crystalMhz)),
        link(lines, PortChoice(2), true, LinkPhaseMs(platform, description, crystalMhz), description) {
    VirtualPort& port = platform.AddPort("COM2", PortState::Free);
    port.device = &tap;
    port.cts = &chip;
    port.changeNs = lineNs;
    platform.RecordCalls(false);
    link.KnowCrystal(crystalMhz);
    lines.StartTimer();
  }
  // Requests an interrupt right after line change number n of the port.
  void InterruptAfter(long n) {
    VirtualPort& port = platform.Port("COM2");
    port.interruptAfter = n;
    port.interrupt = &interrupt;
  }

  VirtualClock clock;
  SimPlatform platform{clock};
  ChipModel chip;
  EdgeTap tap{chip};
  InterruptRequest interrupt;
  SerialLines lines{platform, interrupt};
  BitBangLink link;
  TextLines text;
  ProgressLog log{text};
};

// The simulated FT232R with the chip on it, its link as the back end makes it: with a crystal,
// one sample a phase where the adapter reaches it and polled writes streamed.
struct FtdiChipRig {
  FtdiChipRig(const ChipDescription& description, std::optional<double> crystalMhz = std::nullopt)
      : chip(ModelOf(description, crystalMhz)),
        bench(Bench(tap, chip)),
        stream(SimFtdiTransport::Opener(bench), "ftdi"),
        link(pins, PortChoice(2), true, FtdiLinkPhaseMs(stream, description, crystalMhz), crystalMhz.has_value(),
             description) {
    link.KnowCrystal(crystalMhz);
    pins.StartClock();
  }

  ChipModel chip;
  EdgeTap tap{chip};
  SimFtdiBench bench;
  FtdiSampleStream stream;
  FtdiPins pins{stream};
  FtdiLink link;
  TextLines text;
  ProgressLog log{text};

 private:
  static SimFtdiBench Bench(EdgeTap& tap, ChipModel& chip) {
    SimFtdiBench bench;
    bench.device = &tap;
    bench.cts = &chip;
    return bench;
  }
};

}  // namespace drelvan::test
