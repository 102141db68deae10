#include "sim/VcdWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/DrelvanError.h"
#include "base/Utf8Path.h"

namespace drelvan {

namespace {

char Bit(bool level) { return level ? '1' : '0'; }

}  // namespace

void WriteVcd(const LineTrace& trace, std::ostream& out) {
  // MISO only when CTS was read: as the program saw it, at each of its reads.
  // In the order of the line events they came between: a batched read is logged when its level
  // comes back, which may be after a read made later.
  std::vector<LineTrace::CtsSample> samples = trace.CtsSamples();
  std::stable_sort(samples.begin(), samples.end(),
                   [](const auto& a, const auto& b) { return a.eventsBefore < b.eventsBefore; });
  const bool miso = !samples.empty();
  out << "$date Ombrix Drelvan line trace $end\n"
         "$timescale 1 ns $end\n"
         "$scope module serial $end\n"
         "$var wire 1 r RST $end\n"
         "$var wire 1 c SCK $end\n"
         "$var wire 1 d MOSI $end\n";
  if (miso) out << "$var wire 1 m MISO $end\n";
  out << "$upscope $end\n"
         "$enddefinitions $end\n";
  const auto& events = trace.Events();
  if (events.empty()) return;

  const std::int64_t origin = events.front().ticks;
  const double nsPerTick = 1e9 / static_cast<double>(trace.TicksPerSecond());
  LineLevels shown = events.front().levels;
  bool misoShown = miso && samples.front().level;
  out << "#0\n$dumpvars\n"
      << Bit(shown.dtr) << "r\n" << Bit(shown.rts) << "c\n" << Bit(!shown.brk) << "d\n";
  if (miso) out << Bit(misoShown) << "m\n";
  out << "$end\n";
  std::int64_t lastTime = 0;
  const auto moment = [&](std::int64_t ticks) {
    auto time = static_cast<std::int64_t>(static_cast<double>(ticks - origin) * nsPerTick);
    if (time <= lastTime) time = lastTime + 1;  // every change gets a moment of its own
    out << '#' << time << '\n';
    lastTime = time;
  };
  std::size_t sample = 0;
  // The reads made before line event number `event`, in the order the calls came.
  const auto samplesBefore = [&](std::size_t event) {
    for (; sample < samples.size() && samples[sample].eventsBefore <= event; ++sample) {
      if (samples[sample].level == misoShown) continue;
      misoShown = samples[sample].level;
      moment(samples[sample].ticks);
      out << Bit(misoShown) << "m\n";
    }
  };
  for (std::size_t index = 0; index < events.size(); ++index) {
    samplesBefore(index);
    const LineLevels& now = events[index].levels;
    if (now == shown) continue;
    moment(events[index].ticks);
    if (now.dtr != shown.dtr) out << Bit(now.dtr) << "r\n";
    if (now.rts != shown.rts) out << Bit(now.rts) << "c\n";
    if (now.brk != shown.brk) out << Bit(!now.brk) << "d\n";
    shown = now;
  }
  samplesBefore(SIZE_MAX);
  out << '#' << lastTime + 1000 << '\n';
}

void WriteVcdFile(const LineTrace& trace, const std::string& path) {
  std::ofstream file(Utf8Path(path), std::ios::binary | std::ios::trunc);
  if (!file) throw DrelvanError("cannot write " + path + ": " + std::strerror(errno));
  WriteVcd(trace, file);
  file.flush();
  if (!file) throw DrelvanError("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace drelvan
