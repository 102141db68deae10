#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backends/BackendOption.h"
#include "port/ftdi/FtdiSampleStream.h"

namespace drelvan {

// --invert PINS: the pins an inverting level shifter turns over, on either FT232R back end.
const BackendOption& InvertOption();
FtdiInversion ReadInversion(const BackendOptionValues& options);

// What the FT232R back ends say after a job: the samples a second the stream was counted at
// (nothing before an open measured it), and a crystal's faster rate the open asked for and fell
// back from, with why.
std::optional<double> MeasuredSampleRate(const FtdiSampleStream& stream);
std::vector<std::string> RateFallbackLines(const FtdiSampleStream& stream);

}  // namespace drelvan
