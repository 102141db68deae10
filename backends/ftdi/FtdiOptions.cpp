#include "backends/ftdi/FtdiOptions.h"

#include <algorithm>

#include "backends/BackendRegistry.h"

namespace drelvan {

namespace {

FtdiInversion ParseInversion(const std::string& text) {
  FtdiInversion inversion;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string pin = text.substr(at, comma - at);
    bool* const inverted = pin == "DTR"   ? &inversion.dtr
                           : pin == "RTS" ? &inversion.rts
                           : pin == "TXD" ? &inversion.txd
                           : pin == "CTS" ? &inversion.cts
                                          : nullptr;
    if (inverted && *inverted) throw BackendOptionError("--invert names " + pin + " twice");
    if (!inverted) throw BackendOptionError("--invert takes pins among DTR,RTS,TXD,CTS, not '" + pin + "'");
    *inverted = true;
    at = comma + 1;
  }
  return inversion;
}

}  // namespace

const BackendOption& InvertOption() {
  static const BackendOption option{
      .name = "--invert",
      .value = "PINS",
      .help = "with an FT232R: the pins (DTR,RTS,TXD,CTS, any of them) that an\n"
              "inverting level shifter turns over",
      .helpAfter = "--port",
      .check = [](const std::string& value, const std::vector<std::string>&) { ParseInversion(value); },
      .refused =
          [](const std::vector<std::string>&) -> std::string {
            return "--invert needs an FT232R port (" + PortsTakingText("--invert") +
                   "): a serial port's lines keep their RS-232 sense";
          },
  };
  return option;
}

FtdiInversion ReadInversion(const BackendOptionValues& options) {
  const std::vector<std::string>& values = OptionValues(options, InvertOption().name);
  return values.empty() ? FtdiInversion{} : ParseInversion(values.back());
}

std::optional<double> MeasuredSampleRate(const FtdiSampleStream& stream) {
  if (stream.Calibration().rate <= 0) return std::nullopt;
  return stream.SampleRate();
}

std::vector<std::string> RateFallbackLines(const FtdiSampleStream& stream) {
  if (const std::optional<std::string> fallback = FasterRateRefused(stream.Calibration())) return {*fallback};
  return {};
}

}  // namespace drelvan
