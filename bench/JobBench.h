#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jobs/JobHooks.h"
#include "tests/HexFiles.h"
#include "tests/SimRig.h"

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

// Wall-clock milliseconds of one call.
inline double TimeMs(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace drelvan::bench
