#include "cli/SimSummary.h"

#include <cmath>
#include <cstdio>

#include "base/ChipDescription.h"
#include "cli/ChipCommandLine.h"
#include "base/DrelvanError.h"
#include "jobs/AddressedBytes.h"
#include "jobs/HexText.h"

namespace drelvan::cli {

namespace {

// "0.22 s", "47.1 s", "11 min 2 s".
std::string Duration(double ms) {
  char text[48];
  const double s = ms / 1000;
  if (s < 10) {
    std::snprintf(text, sizeof text, "%.2f s", s);
  } else if (s < 120) {
    std::snprintf(text, sizeof text, "%.1f s", s);
  } else {
    const long whole = std::lround(s);
    std::snprintf(text, sizeof text, "%ld min %ld s", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::vector<int> FileBytesByAddress(const ChipDescription& chip, JobKind job, const AddressedBytes& bytes) {
  std::vector<int> expected(job == JobKind::EepromWrite ? chip.eepromSize : chip.codeSize, -1);
  for (const AddressedByte& byte : bytes) expected[byte.address & (expected.size() - 1)] = byte.value;
  return expected;
}

bool PrintSimSummary(const ChipModel& chip, JobKind job, const std::optional<std::vector<int>>& expected,
                     double jobMs, const std::string& timeNote) {
  const bool eeprom = job == JobKind::EepromWrite;
  std::string line = "sim: " + std::to_string(eeprom ? chip.DataBytesWritten() : chip.CodeBytesWritten()) +
                     (eeprom ? " EEPROM" : "") + " bytes written, ";
  if (chip.ReadsAnswered() > 0) line += std::to_string(chip.ReadsAnswered()) + " bytes read, ";
  line += std::to_string(chip.Violations().size()) + " timing violations";
  bool good = chip.Violations().empty();
  const bool writesFile = WritesFromAFile(job);
  if (job == JobKind::Lock) {
    line += ", lock mode " + std::to_string(chip.LockMode());
  } else if (job == JobKind::Erase) {
    bool blank = true;
    for (const std::uint8_t byte : chip.Code()) blank = blank && byte == 0xFF;
    line += chip.ChipErases() > 0 && blank ? ", chip erased (all FF)" : ", chip not erased";
  } else if (expected && writesFile) {
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t address = 0; address < expected->size(); ++address) {
      const int want = (*expected)[address];
      const int held = eeprom ? chip.Data()[address] : chip.Code()[address];
      if (want >= 0 && held != want && differing++ == 0) first = address;
    }
    const std::string what = eeprom ? "EEPROM" : "chip";
    if (differing == 0) {
      line += ", " + what + " holds the file's bytes";
    } else {
      line += ", " + what + " differs from the file at " + std::to_string(differing) + " addresses (first " +
              AddressToHex(static_cast<std::uint16_t>(first)) + ")";
      good = false;
    }
  }
  const std::string took = Duration(jobMs) + timeNote;
  std::fprintf(stderr, "%s; the job took %s\n", line.c_str(), took.c_str());
  for (std::size_t i = 0; i < chip.Violations().size() && i < 5; ++i) {
    std::fprintf(stderr, "sim: %s\n", chip.Violations()[i].c_str());
  }
  return good;
}

}  // namespace drelvan::cli
