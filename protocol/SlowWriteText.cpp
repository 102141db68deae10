#include "protocol/SlowWriteText.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "base/ChipDescription.h"

namespace drelvan {

namespace {

std::string Format(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Pads with zeros to the given digits; the buffer holds seven at most.
std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

std::string SlowWriteText(const ChipDescription& chip, Memory memory, std::uint16_t address, std::uint8_t data,
                          const WriteOutcome& outcome) {
  const std::string where = (memory == Memory::Data ? "EEPROM " : "") + Hex(address, 4);
  if (outcome.end == WriteOutcome::End::NotTaken) {
    return "the write of " + Hex(data, 2) + " to " + where + " did not take: written " +
           std::to_string(MostWriteTries) + " times, it reads back " + Hex(outcome.readBack, 2) +
           " (a cell that no longer takes a write, or lock bits that forbid it)";
  }
  const std::string start = "DATA polling: the write of " + Hex(data, 2) + " to " + where + " had not ended after " +
                            Format("%g", chip.pollLimitMs) + " ms; ";
  if (outcome.end == WriteOutcome::End::Late && outcome.msIsLowerBound) {
    // A time the write was still running: rounded down, it stays a lower bound of the cycle.
    return start + "it ended after at least " + Format("%.1f", std::floor(outcome.ms * 10 + 1e-6) / 10) +
           " ms (a chip slower than that)";
  }
  if (outcome.end == WriteOutcome::End::Late) {
    // The answer that read done was decided when the write had ended: rounded up, it stays an
    // upper bound of the write cycle.
    return start + "it ended after " + Format("%.1f", std::ceil(outcome.ms * 10 - 1e-6) / 10) +
           " ms (a chip slower than that)";
  }
  // The job lets go of reset once this is said: a write cycle still running then is cut short.
  return start + "still running after " + Format("%g", chip.pollLimitMs + PollGraceMs) +
         " ms, when reset was let go (a byte that does not take, or a chip far slower than that, whose byte is then "
         "undefined)";
}

}  // namespace drelvan
