#include "cli/ChipCommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/ChipDescription.h"
#include "jobs/HexText.h"
#include "sim/ChipModel.h"

namespace drelvan::cli {

namespace {

// A figure of milliseconds as the usage text writes it: "5", "2.5".
std::string Figure(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", ms);
  return text;
}

}  // namespace

const std::string ChipJobsUsage =
    std::string("       drelvan-cli [options] verify-hex FILE | verify-bin FILE    (these and the two lines\n"
                "       drelvan-cli [options] read-hex FILE | read-bin FILE         below need --miso cts)\n"
                "       drelvan-cli [options] eeprom-read FILE | eeprom-verify FILE\n"
                "       drelvan-cli [options] eeprom-write FILE   (Intel HEX for .hex/.ihx, else an image)\n"
                "       drelvan-cli [options] lock ") +
    LockModeList("|", "|") + " --yes\n";

const std::string ChipOptionsUsage =
    std::string("  --miso cts         the chip's MISO is wired to CTS (the four-wire layout); every job\n"
                "                     and option that reads the chip back needs it\n"
                "  --verify           with flash-hex, flash-bin, eeprom-write: read back and compare\n"
                "  --poll             with the same jobs: end each write by DATA polling, not after ") +
    Figure(ByteWriteMs) +
    " ms\n"
    "  --erase            with flash-hex, flash-bin: erase the chip first (its EEPROM too) and\n"
    "                     send only the bytes that are not FF\n"
    "  --yes              lock: go ahead; only a chip erase clears the lock bits\n"
    "  --sim-write-ms MS  with --port sim: the chip's write cycle, " +
    Figure(ChipTiming{}.writeCycleMs) +
    " ms unless given\n"
    "  --eeprom-in FILE   with --port sim: the chip's " +
    std::to_string(EepromSize) +
    "-byte EEPROM before the job\n"
    "  --eeprom-out FILE  with --port sim: write the chip's " +
    std::to_string(EepromSize) + "-byte EEPROM after the job\n";

namespace {

const std::map<std::string, JobKind>& FileJobs() {
  static const std::map<std::string, JobKind> jobs{
      {"verify-hex", JobKind::VerifyHex},     {"verify-bin", JobKind::VerifyBin},
      {"read-hex", JobKind::ReadHex},         {"read-bin", JobKind::ReadBin},
      {"eeprom-write", JobKind::EepromWrite}, {"eeprom-read", JobKind::EepromRead},
      {"eeprom-verify", JobKind::EepromVerify},
  };
  return jobs;
}

std::uint16_t ParseStuckAddress(const std::string& text) {
  char* end = nullptr;
  const unsigned long value = text.empty() || text.size() > 4 ? 0x10000 : std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || text.size() > 4 || *end != '\0' || value > LastCodeAddress || text[0] == '-' || text[0] == '+') {
    throw UsageError("--sim-fault stuck:ADDR takes a code address in hex (0000-" + AddressToHex(LastCodeAddress) + "), not '" + text + "'");
  }
  return static_cast<std::uint16_t>(value);
}

double ParseWriteMs(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value > 0) || value > 1000) {
    throw UsageError("--sim-write-ms takes a write cycle in milliseconds above 0, not '" + text + "'");
  }
  return value;
}

const std::string NeedsMiso = "the chip's MISO wired to CTS (--miso cts)";

}  // namespace

std::string JobName(JobKind job) {
  if (job == JobKind::FlashHex) return "flash-hex";
  if (job == JobKind::FlashBin) return "flash-bin";
  if (job == JobKind::Lock) return "lock";
  for (const auto& [name, kind] : FileJobs()) {
    if (kind == job) return name;
  }
  return "erase";
}

bool ReadsTheChip(JobKind job) {
  switch (job) {
    case JobKind::VerifyHex:
    case JobKind::VerifyBin:
    case JobKind::ReadHex:
    case JobKind::ReadBin:
    case JobKind::EepromRead:
    case JobKind::EepromVerify: return true;
    default: return false;
  }
}

bool ParseChipOption(const std::vector<std::string>& args, std::size_t& i, CliOptions& options) {
  const std::string& arg = args[i];
  ChipOptions& chip = options.chip;
  const auto value = [&]() -> std::string {
    if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
    return args[++i];
  };
  if (arg == "--miso") {
    const std::string line = value();
    if (line != "cts") throw UsageError("--miso takes cts (the only input line that can carry MISO), not '" + line + "'");
    chip.misoOnCts = true;
  } else if (arg == "--verify") {
    chip.verify = true;
  } else if (arg == "--poll") {
    chip.poll = true;
  } else if (arg == "--erase") {
    chip.erase = true;
  } else if (arg == "--yes") {
    chip.yes = true;
  } else if (arg == "--sim-write-ms") {
    chip.simWriteMs = ParseWriteMs(value());
  } else if (arg == "--eeprom-in") {
    chip.eepromIn = value();
  } else if (arg == "--eeprom-out") {
    chip.eepromOut = value();
  } else if (arg == "--sim-fault" && i + 1 < args.size() && args[i + 1].rfind("stuck:", 0) == 0) {
    chip.stuckBytes.push_back(ParseStuckAddress(value().substr(6)));
  } else {
    return false;
  }
  return true;
}

bool ParseChipJob(const std::vector<std::string>& words, CliOptions& options) {
  const std::string& job = words[0];
  if (job == "lock") {
    options.job = JobKind::Lock;
    const bool oneDigit = words.size() == 2 && words[1].size() == 1;
    const int mode = oneDigit ? words[1][0] - '0' : 0;
    if (mode < FirstLockMode || mode > LastLockMode) throw UsageError("lock takes a MODE: " + LockModeList(", ", " or "));
    options.chip.lockMode = mode;
    return true;
  }
  const auto found = FileJobs().find(job);
  if (found == FileJobs().end()) return false;
  options.job = found->second;
  if (words.size() != 2) throw UsageError(job + " takes one FILE");
  options.file = words[1];
  return true;
}

void CheckChipOptions(const CliOptions& options) {
  const ChipOptions& chip = options.chip;
  const JobKind job = options.job;
  const std::string name = JobName(job);
  const bool flash = job == JobKind::FlashHex || job == JobKind::FlashBin;
  const bool writes = flash || job == JobKind::EepromWrite;

  if (chip.erase && !flash) throw UsageError("--erase goes with flash-hex or flash-bin, not " + name);
  if (chip.yes && job != JobKind::Lock) throw UsageError("--yes goes with lock, not " + name);
  if (chip.verify && !writes) throw UsageError("--verify goes with flash-hex, flash-bin or eeprom-write, not " + name);
  if (chip.poll && !writes) throw UsageError("--poll goes with flash-hex, flash-bin or eeprom-write, not " + name);
  if (!chip.misoOnCts) {
    if (ReadsTheChip(job)) throw UsageError(name + " reads the chip back: it needs " + NeedsMiso);
    if (chip.verify) throw UsageError("--verify reads the chip back: it needs " + NeedsMiso);
    if (chip.poll) throw UsageError("--poll reads the chip back: it needs " + NeedsMiso);
  }
  if (job == JobKind::Lock && !chip.yes) {
    throw UsageError("lock " + std::to_string(chip.lockMode) +
                     " cannot be undone but by a chip erase, which clears the whole chip; give --yes to lock it");
  }
  if (!options.Simulated()) {
    // ftdi-sim has a chip too, and takes these.
    if (chip.simWriteMs) throw UsageError("--sim-write-ms needs --port sim");
    if (chip.eepromIn || chip.eepromOut) throw UsageError("--eeprom-in and --eeprom-out need --port sim");
    if (!chip.stuckBytes.empty()) throw UsageError("--sim-fault needs --port sim");
  }
}

}  // namespace drelvan::cli
