#include "sim/SimFtdiTransport.h"

#include "base/DrelvanError.h"

namespace drelvan {

namespace {
constexpr std::int64_t SampleNs = 1'000'000'000 / FtdiSampleRate;
}

FtdiOpener SimFtdiTransport::Opener(SimFtdiBench& bench) {
  return [&bench]() -> std::unique_ptr<FtdiTransport> {
    if (bench.absent) throw DrelvanError("FT232R: could not open it (device not found)");
    ++bench.opens;
    return std::make_unique<SimFtdiTransport>(bench);
  };
}

std::vector<std::uint8_t> SimFtdiTransport::Write(const std::vector<std::uint8_t>& samples) {
  if (closed_) throw DrelvanError("FT232R: the simulated adapter is closed");
  if (bench_.failAfterWrites >= 0 && bench_.writes >= bench_.failAfterWrites) {
    throw DrelvanError("FT232R: could not write to it (the simulated adapter was unplugged)");
  }
  ++bench_.writes;
  bench_.writeSizes.push_back(samples.size());
  const std::uint8_t invert = bench_.inversion.OutputMask();
  std::vector<std::uint8_t> input(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int64_t ns = bench_.samples * SampleNs;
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
  }
  return input;
}

void SimFtdiTransport::Close() noexcept {
  if (closed_) return;
  closed_ = true;
  ++bench_.closes;
  // The pins at rest once bit-bang mode ends: the chip sees its lines let go.
  const LineLevels rest{};
  if (lines_ != rest && bench_.device) bench_.device->LinesChanged(bench_.samples * SampleNs, rest);
  lines_ = rest;
}

}  // namespace drelvan
