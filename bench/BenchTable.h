#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace drelvan::bench {

// Prints one row of the benchmark table: what was measured, the figure, and the goal it is held to.
inline void Row(const std::string& what, const std::string& figure, const std::string& goal) {
  std::printf("| %-58s | %-26s | %-14s |\n", what.c_str(), figure.c_str(), goal.c_str());
  std::fflush(stdout);
}

inline void Header() {
  Row("measure", "figure", "goal");
  std::printf("|%s|%s|%s|\n", std::string(60, '-').c_str(), std::string(28, '-').c_str(), std::string(16, '-').c_str());
}

inline double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

inline std::string Format(const char* format, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace drelvan::bench
