#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs/JobHooks.h"
#include "log/ProgressLog.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"

namespace drelvan::bench {

// The waits a job asks for, in ms: its lower bound.
inline double EraseWaitsMs() { return 221.5; }
inline double HexWaitsMs(std::size_t bytes) { return 200.75 + 5.75 * static_cast<double>(bytes); }
inline double BinWaitsMs(std::size_t bytes) { return 200.75 + 10.75 * static_cast<double>(bytes); }

// 1024 bytes in 16-byte records, and the same as a raw image.
inline std::string HexFile1024() {
  std::vector<std::string> lines;
  for (int i = 0; i < 64; ++i) lines.push_back(test::DataRecord(static_cast<std::uint16_t>(i * 16), test::Counting(16, static_cast<std::uint8_t>(i))));
  lines.push_back(test::EndRecord);
  return test::Lines(lines);
}
inline std::string BinFile1024() {
  std::string image(1024, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
  return image;
}

// Nanoseconds of log work per listed byte, the way the jobs list: read the line being written
// back, replace it with one entry more, and start it again after 16 entries. The line written is
// the last of `filled` full lines.
inline double LogWorkPerByteNs(ProgressLog& log, std::size_t filled, int bytes) {
  log.ClearLog();
  for (std::size_t i = 0; i < filled; ++i) log.AddLine("0000  00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
  const std::size_t row = log.LineCount() - 1;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < bytes; ++i) {
    if (i % 16 == 0) log.ReplaceLine(row, "0000 ");
    log.ReplaceLine(row, log.ReadLine(row) + " AB");
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / bytes;
}

// Wall-clock milliseconds of one call.
inline double TimeMs(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace drelvan::bench
