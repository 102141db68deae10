#include "cli/SimSummary.h"

#include <cmath>
#include <cstdio>

#include "base/ChipDescription.h"
#include "base/ChipTable.h"
#include "cli/ChipCommandLine.h"
#include "base/DrelvanError.h"
#include "jobs/AddressedBytes.h"
#include "jobs/HexText.h"
#include "sim/ChipTitle.h"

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

// "sim: " on the AT89S8252, as it always was; "sim (AT89S52): " on another chip.
std::string Prefix(const ChipDescription& chip) {
  if (std::string(chip.name) == At89s8252.name) return "sim: ";
  return "sim (" + ChipTitle(chip) + "): ";
}

// " (32 pages)" where some went in page mode.
std::string InPages(std::size_t pages) {
  return pages == 0 ? "" : " (" + std::to_string(pages) + (pages == 1 ? " page)" : " pages)");
}

}  // namespace

std::vector<int> FileBytesByAddress(const ChipDescription& chip, JobKind job, const AddressedBytes& bytes) {
  std::vector<int> expected(job == JobKind::EepromWrite ? chip.eepromSize : chip.codeSize, -1);
  if (expected.empty()) return expected;
  for (const AddressedByte& byte : bytes) expected[byte.address % expected.size()] = byte.value;
  return expected;
}

bool PrintSimSummary(const ChipModel& chip, JobKind job, const std::optional<std::vector<int>>& expected,
                     double jobMs, const std::string& timeNote) {
  const bool eeprom = job == JobKind::EepromWrite;
  std::string line = Prefix(chip.Description()) +
                     std::to_string(eeprom ? chip.DataBytesWritten() : chip.CodeBytesWritten()) +
                     (eeprom ? " EEPROM" : "") + " bytes written" + (eeprom ? "" : InPages(chip.PagesWritten())) + ", ";
  // A job of the code that also wrote the EEPROM (the wiring check's probe) says so too.
  if (!eeprom && chip.DataBytesWritten() > 0) {
    line += std::to_string(chip.DataBytesWritten()) + " EEPROM bytes written, ";
  }
  if (chip.ReadsAnswered() > 0) {
    line += std::to_string(chip.ReadsAnswered()) + " bytes read" + InPages(chip.PagesRead()) + ", ";
  }
  line += std::to_string(chip.Violations().size()) + " timing violations";
  bool good = chip.Violations().empty();
  const bool writesFile = WritesFromAFile(job);
  if (job == JobKind::Lock) {
    line += ", lock mode " + std::to_string(chip.LockMode());
  } else if (job == JobKind::Erase) {
    bool blank = true;
    for (const std::uint8_t byte : chip.Code()) blank = blank && byte == 0xFF;
    const bool erased = chip.ChipErases() > 0 && blank;
    line += erased ? ", chip erased (all FF)" : ", chip not erased";
    // An erase the simulated chip did not carry out failed, whatever the lines did: a job for
    // another chip's format may end without a violation.
    good = good && erased;
  } else if (expected && writesFile && (eeprom ? chip.Data() : chip.Code()).empty()) {
    line += ", the simulated chip has no EEPROM";
    good = false;
  } else if (expected && writesFile) {
    // The file's addresses as the simulated chip's address lines take them, where the job was
    // for a larger chip than the one simulated.
    const std::vector<std::uint8_t>& held = eeprom ? chip.Data() : chip.Code();
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t address = 0; address < expected->size(); ++address) {
      const int want = (*expected)[address];
      if (want >= 0 && held[address % held.size()] != want && differing++ == 0) first = address;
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
