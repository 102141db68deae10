#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "base/ChipDescription.h"
#include "links/bitbang/BitBang.h"
#include "links/bitbang/PinLink.h"
#include "links/bitbang/PortChoice.h"
#include "links/ftdi/FtdiPins.h"
#include "port/ftdi/FtdiPinStream.h"

namespace drelvan {

// The phase a link on the FT232R's pin stream takes. The stream is first asked for samples as
// short as the phase (a crystal's; without one the usual phase, so that a job after one with a
// crystal is as before), and a crystal's phase is then rounded up to whole samples of the rate
// its open aims at, which the rate measured is at most.
double FtdiLinkPhaseMs(FtdiPinStream& stream, const ChipDescription& chip, std::optional<double> crystalMhz);

// The programmer on an FT232R's pins in synchronous bit-bang mode (FtdiPins), whose stream of
// samples goes out in transfers and reads the pins back only then. There every look at an
// answer is a round trip: reads go out in batches, a polled write is polled only while that costs
// less than the fixed wait (PlannedWritePolicy) or, with the crystal known, streamed
// (StreamedWritePolicy), and a write and its wait go out in one transfer.
class FtdiLink : public PinLink {
 public:
  // port: names the adapter in messages (its number is not used: the adapter opens no COM port);
  // streamWrites: polled writes are streamed (WriteStream), which a job that knows the crystal,
  // and so verifies, may ask for.
  FtdiLink(FtdiPins& pins, PortChoice port, bool misoWired = true, double phaseMs = BitPhaseMs,
           bool streamWrites = false, const ChipDescription& chip = At89s8252);

  bool Open() override { return pins_.Open(); }
  std::string NotReadyReason() const override { return Reason(pins_.OpenError().reason); }
  void Close() override { pins_.Close(); }
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) override;
  WriteOutcome SettleWrites() override;
  // One page is one stretch of the stream, its wait after it, with no look at an answer between.
  WriteOutcome WritePage(std::uint16_t pageStart, const std::vector<std::uint8_t>& bytes, const WriteWait& wait) override;
  std::int64_t Position() const override { return pins_.Made(); }
  // A streamed byte has reached the chip once its answers say it is written.
  std::int64_t Delivered() const override { return std::min(pins_.Sent(), Policy().HeldFrom() - 1); }

  FtdiPins& Ftdi() { return pins_; }

 protected:
  void SendAll() override { pins_.Send(); }

 private:
  FtdiPins& pins_;
};

}  // namespace drelvan
