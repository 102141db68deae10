#include "links/ftdi/FtdiLink.h"

#include <cmath>
#include <memory>

#include "links/ftdi/FtdiWritePolicies.h"

namespace drelvan {

namespace {

// What is made while it lives goes out in one transfer.
struct KeptWhole {
  FtdiPins& pins;
  explicit KeptWhole(FtdiPins& p) : pins(p) { pins.KeepWhole(true); }
  ~KeptWhole() { pins.KeepWhole(false); }
  KeptWhole(const KeptWhole&) = delete;
  KeptWhole& operator=(const KeptWhole&) = delete;
};

}  // namespace

double FtdiLinkPhaseMs(FtdiPinStream& stream, const ChipDescription& chip, std::optional<double> crystalMhz) {
  // The stream counts in nanoseconds.
  const double phaseMs = crystalMhz ? CrystalPhaseMs(chip, *crystalMhz, 1'000'000'000) : BitPhaseMs;
  stream.PreferStepMs(phaseMs);
  const double step = stream.StepMs();
  if (!crystalMhz || step <= 0) return phaseMs;
  return std::ceil(phaseMs / step - 1e-9) * step;
}

FtdiLink::FtdiLink(FtdiPins& pins, PortChoice port, bool misoWired, double phaseMs, bool streamWrites,
                   const ChipDescription& chip)
    : PinLink(pins, std::move(port), misoWired, phaseMs, chip), pins_(pins) {
  if (!misoWired) {
    SetPolicy(std::make_unique<FixedWritePolicy>(pins, chip, phaseMs));
  } else if (streamWrites) {
    SetPolicy(std::make_unique<StreamedWritePolicy>(pins, chip, phaseMs));
  } else {
    SetPolicy(std::make_unique<PlannedWritePolicy>(pins, chip, phaseMs));
  }
}

WriteOutcome FtdiLink::Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) {
  // The write and its wait or poll go out in one transfer, whatever way out this takes.
  const KeptWhole whole(pins_);
  return PinLink::Write(memory, address, data, wait);
}

WriteOutcome FtdiLink::WritePage(std::uint16_t pageStart, const std::vector<std::uint8_t>& bytes,
                                 const WriteWait& wait) {
  const KeptWhole whole(pins_);
  return PinLink::WritePage(pageStart, bytes, wait);
}

WriteOutcome FtdiLink::SettleWrites() {
  if (!Policy().Streams()) return {};
  const KeptWhole whole(pins_);
  return PinLink::SettleWrites();
}

}  // namespace drelvan
