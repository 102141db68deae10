#include "sim/SimFtdiTransport.h"

#include <algorithm>
#include <cmath>

#include "base/DrelvanError.h"

namespace drelvan {

FtdiOpener SimFtdiTransport::Opener(SimFtdiBench& bench) {
  return [&bench]() -> std::unique_ptr<FtdiTransport> {
    if (bench.absent || bench.unplugged) throw DrelvanError("FT232R: could not open it (device not found)");
    ++bench.opens;
    return std::make_unique<SimFtdiTransport>(bench);
  };
}

std::vector<std::uint8_t> SimFtdiTransport::Write(const std::vector<std::uint8_t>& samples) {
  Start(samples);
  return Collect();
}

std::vector<std::uint8_t> SimFtdiTransport::Collect() {
  if (started_.empty()) throw DrelvanError("FT232R: inputs collected of a transfer never started");
  Started oldest = std::move(started_.front());
  started_.pop_front();
  bench_.hostNs = std::max(bench_.hostNs, oldest.backNs);
  return std::move(oldest.input);
}

void SimFtdiTransport::Start(const std::vector<std::uint8_t>& samples) {
  if (closed_) throw DrelvanError("FT232R: the simulated adapter is closed");
  // Counted over the run, not the open: an adapter pulled during one job is gone for the next.
  if (bench_.unplugged ||
      (streaming_ && bench_.failAfterWrites >= 0 && bench_.allStreamWrites >= bench_.failAfterWrites)) {
    bench_.unplugged = true;
    throw DrelvanError("FT232R: could not write to it (the simulated adapter was unplugged)");
  }
  ++bench_.writes;
  if (streaming_) {
    ++bench_.streamWrites;
    ++bench_.allStreamWrites;
  }
  bench_.writeSizes.push_back(samples.size());
  const std::uint8_t invert = bench_.inversion.OutputMask();
  std::vector<std::uint8_t> input(samples.size());
  // The chip lives on the host's clock: its write cycles run on while the adapter stands for
  // want of samples (between a transfer's inputs and the next one), and the adapter clocks this
  // transfer from when it has both it and nothing before it left.
  bench_.chipNs = std::max(bench_.chipNs, static_cast<double>(bench_.hostNs));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto ns = static_cast<std::int64_t>(std::llround(bench_.chipNs));
    // The pins are read before the sample sets them: the outputs still at the last sample's
    // levels, CTS as the chip's MISO stood at the end of the last sample.
    const bool miso = bench_.cts ? bench_.cts->Cts(ns) : true;
    const bool ctsPin = miso != bench_.inversion.cts;
    input[i] = static_cast<std::uint8_t>((outputs_ & ftdi_pin::Outputs) | ftdi_pin::Rxd | (ctsPin ? ftdi_pin::Cts : 0));
    outputs_ = samples[i];
    const std::uint8_t pins = static_cast<std::uint8_t>(samples[i] ^ invert);
    const LineLevels lines{(pins & ftdi_pin::Dtr) != 0, (pins & ftdi_pin::Rts) != 0, (pins & ftdi_pin::Txd) == 0};
    if (lines != lines_) {
      lines_ = lines;
      if (bench_.device) bench_.device->LinesChanged(ns, lines);
    }
    ++bench_.samples;
    bench_.chipNs += periodNs_;
  }
  started_.push_back({std::move(input), static_cast<std::int64_t>(std::llround(bench_.chipNs)) + SimTransferNs});
  bench_.mostInFlight = std::max(bench_.mostInFlight, started_.size());
}

void SimFtdiTransport::SetBaudRate(int baud) {
  if (closed_) throw DrelvanError("FT232R: the simulated adapter is closed");
  bench_.bauds.push_back(baud);
  const double figure = baud;
  double rate = figure;
  switch (bench_.clock) {
    case SimFtdiClock::Nominal: rate = figure; break;
    case SimFtdiClock::Times4: rate = 4 * figure; break;
    case SimFtdiClock::Times16: rate = 16 * figure; break;
    case SimFtdiClock::Slower: rate = 0.6 * figure; break;
    case SimFtdiClock::UsbPaced: rate = SimUsbPacedRate; break;
  }
  // Past what USB carries the clock waits for its bytes: the samples come at USB's pace.
  const double usbPace = bench_.usbBytesPerSecond / (1 + 64.0 / 62);
  bench_.sampleRate = std::clamp(std::min(rate, usbPace), 1.0, 3'000'000.0);
  periodNs_ = 1e9 / bench_.sampleRate;
}

void SimFtdiTransport::StreamStarts() {
  streaming_ = true;
  bench_.streamWrites = 0;
  bench_.mostInFlight = 0;
  bench_.streamStartNs = bench_.hostNs;
}

void SimFtdiTransport::Close() noexcept {
  if (closed_) return;
  closed_ = true;
  ++bench_.closes;
  if (streaming_) bench_.streamsNs += bench_.hostNs - bench_.streamStartNs;
  // The pins at rest once bit-bang mode ends: the chip sees its lines let go when the host
  // closes, which is no earlier than the inputs of the last transfer came back. Until then the
  // adapter holds the last sample's levels, as it does between transfers.
  const LineLevels rest{};
  const double closedNs = std::max(bench_.chipNs, static_cast<double>(bench_.hostNs));
  if (lines_ != rest && bench_.device) bench_.device->LinesChanged(static_cast<std::int64_t>(std::llround(closedNs)), rest);
  lines_ = rest;
}

}  // namespace drelvan
