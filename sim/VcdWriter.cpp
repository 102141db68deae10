#include "sim/VcdWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/DrelvanError.h"

namespace drelvan {

namespace {

char Bit(bool level) { return level ? '1' : '0'; }

}  // namespace

void WriteVcd(const LineTrace& trace, std::ostream& out) {
  out << "$date Ombrix Drelvan line trace $end\n"
         "$timescale 1 ns $end\n"
         "$scope module serial $end\n"
         "$var wire 1 r RST $end\n"
         "$var wire 1 c SCK $end\n"
         "$var wire 1 d MOSI $end\n"
         "$upscope $end\n"
         "$enddefinitions $end\n";
  const auto& events = trace.Events();
  if (events.empty()) return;

  const std::int64_t origin = events.front().ticks;
  const double nsPerTick = 1e9 / static_cast<double>(trace.TicksPerSecond());
  LineLevels shown = events.front().levels;
  out << "#0\n$dumpvars\n"
      << Bit(shown.dtr) << "r\n" << Bit(shown.rts) << "c\n" << Bit(!shown.brk) << "d\n$end\n";
  std::int64_t lastTime = 0;
  for (const auto& event : events) {
    const LineLevels& now = event.levels;
    if (now == shown) continue;
    auto time = static_cast<std::int64_t>(static_cast<double>(event.ticks - origin) * nsPerTick);
    if (time <= lastTime) time = lastTime + 1;  // every change gets a moment of its own
    out << '#' << time << '\n';
    if (now.dtr != shown.dtr) out << Bit(now.dtr) << "r\n";
    if (now.rts != shown.rts) out << Bit(now.rts) << "c\n";
    if (now.brk != shown.brk) out << Bit(!now.brk) << "d\n";
    shown = now;
    lastTime = time;
  }
  out << '#' << lastTime + 1000 << '\n';
}

void WriteVcdFile(const LineTrace& trace, const std::string& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw DrelvanError("cannot write " + path + ": " + std::strerror(errno));
  WriteVcd(trace, file);
  file.flush();
  if (!file) throw DrelvanError("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace drelvan
