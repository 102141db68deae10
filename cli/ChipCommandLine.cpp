#include "cli/ChipCommandLine.h"

#include <map>

#include "backends/BackendRegistry.h"
#include "cli/ChangedFlashRun.h"
#include "base/ChipDescription.h"
#include "base/ChipTable.h"
#include "jobs/HexText.h"
#include "jobs/IdentifyText.h"
#include "sim/ChipModel.h"

namespace drelvan::cli {

const std::string ChipJobsUsage =
    std::string("       drelvan-cli [options] verify-hex FILE | verify-bin FILE    (these and the two lines\n"
                "       drelvan-cli [options] read-hex FILE | read-bin FILE         below need --miso cts)\n"
                "       drelvan-cli [options] eeprom-read FILE | eeprom-verify FILE\n"
                "       drelvan-cli [options] eeprom-write FILE   (Intel HEX for .hex/.ihx, else an image)\n"
                "       drelvan-cli [options] lock ") +
    DefaultChip->LockModeList("|", "|") + " --yes\n" +
    "       drelvan-cli [options] --miso cts identify   which chip answers: Programming\n"
    "                          Enable's answer and the signature, line by line\n";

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

const std::string NeedsMiso = "the chip's MISO wired to CTS (--miso cts)";

}  // namespace

std::string JobName(JobKind job) {
  if (job == JobKind::FlashHex) return "flash-hex";
  if (job == JobKind::FlashBin) return "flash-bin";
  if (job == JobKind::Lock) return "lock";
  if (job == JobKind::Identify) return "identify";
  if (job == JobKind::Check) return "check";
  for (const auto& [name, kind] : FileJobs()) {
    if (kind == job) return name;
  }
  return "erase";
}

bool WritesFromAFile(JobKind job) {
  return job == JobKind::FlashHex || job == JobKind::FlashBin || job == JobKind::EepromWrite;
}

bool ReadsTheChip(JobKind job) {
  switch (job) {
    case JobKind::VerifyHex:
    case JobKind::VerifyBin:
    case JobKind::ReadHex:
    case JobKind::ReadBin:
    case JobKind::EepromRead:
    case JobKind::EepromVerify:
    case JobKind::Identify: return true;
    default: return false;
  }
}

bool ParseChipJob(const std::vector<std::string>& words, CliOptions& options) {
  const std::string& job = words[0];
  if (job == "identify") {
    options.job = JobKind::Identify;
    if (words.size() != 1) throw UsageError("identify takes nothing more");
    return true;
  }
  if (job == "lock") {
    options.job = JobKind::Lock;
    const bool oneDigit = words.size() == 2 && words[1].size() == 1;
    const int mode = oneDigit ? words[1][0] - '0' : 0;
    const ChipDescription& chip = options.Target();
    if (mode < chip.firstLockMode || mode > chip.lastLockMode) {
      throw UsageError("lock takes a MODE: " + chip.LockModeList(", ", " or "));
    }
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

namespace {

bool UsesEeprom(JobKind job) {
  return job == JobKind::EepromWrite || job == JobKind::EepromRead || job == JobKind::EepromVerify;
}

// The chip --chip names against the job and the options: identify finds the chip itself, auto
// needs the answers, and a chip without EEPROM takes no EEPROM job or file.
void CheckChipChoice(const CliOptions& options) {
  const std::string name = JobName(options.job);
  if (options.job == JobKind::Identify && options.chipGiven) {
    throw UsageError("identify finds the chip itself: --chip goes with the other jobs");
  }
  if (options.job == JobKind::Check && options.autoChip) {
    std::string names;
    for (const ChipDescription* chip : ChipTable) names += std::string(names.empty() ? "" : ", ") + chip->name;
    throw UsageError("check reads and explains the chip's answers itself, so it needs the chip named: --chip " +
                     names + " (identify tells an AT89S51 or AT89S52 by its answers)");
  }
  if (options.autoChip && !options.chip.misoOnCts) {
    throw UsageError("--chip auto tells the chips apart by their answers: it needs " + NeedsMiso);
  }
  if (options.Target().eepromSize > 0) return;
  // auto finds only chips that answer, and none of them has an EEPROM.
  const std::string chip = options.autoChip ? std::string("--chip auto finds an AT89S51 or AT89S52, which have")
                                            : "the " + ChipTitleText(options.Target()) + " has";
  if (UsesEeprom(options.job)) throw UsageError(name + ": " + chip + " no EEPROM; only the AT89S8252 has one");
  for (const auto& [option, given] : {std::pair{"--eeprom-in", options.chip.eepromIn.has_value()},
                                      std::pair{"--eeprom-out", options.chip.eepromOut.has_value()}}) {
    if (given) throw UsageError(std::string(option) + ": " + chip + " no EEPROM");
  }
}

}  // namespace

void CheckChipOptions(const CliOptions& options) {
  const ChipOptions& chip = options.chip;
  const JobKind job = options.job;
  const std::string name = JobName(job);
  const bool flash = job == JobKind::FlashHex || job == JobKind::FlashBin;
  const bool writes = WritesFromAFile(job);

  CheckChipChoice(options);

  if (chip.erase && !flash) throw UsageError("--erase goes with flash-hex or flash-bin, not " + name);
  if (chip.yes && job != JobKind::Lock && job != JobKind::Check) {
    throw UsageError("--yes goes with lock or check, not " + name);
  }
  // The AT89S51/52 prove the loop by their answers: their check writes nothing, with or without.
  if (chip.yes && job == JobKind::Check && options.Target().enableAnswer) {
    throw UsageError("--yes: check writes nothing on the " + std::string(options.Target().name) +
                     ", whose answers prove the loop; it goes with check on the 89s8252 or 89s53");
  }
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
  CheckChangedOptions(options);
  if (chip.simWriteMs && chip.simWriteRange) {
    throw UsageError("--sim-write-ms and --sim-write-ms-range both give the chip's write cycle: give one");
  }
  if (!options.Simulated()) {
    // Every port with a simulated chip takes these.
    const std::string ports = " --port " + SimulatedChipPortsText();
    if (chip.simWriteMs) throw UsageError("--sim-write-ms needs" + ports);
    if (chip.simWriteRange) throw UsageError("--sim-write-ms-range needs" + ports);
    if (chip.eepromIn || chip.eepromOut) throw UsageError("--eeprom-in and --eeprom-out need" + ports);
  }
}

}  // namespace drelvan::cli
