#include "cli/FilesApart.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/DrelvanError.h"
#include "base/Utf8Path.h"
#include "cli/ChipCommandLine.h"
#include "jobs/ReplacementFile.h"

namespace drelvan::cli {

namespace fs = std::filesystem;

namespace {

struct NamedFile {
  std::string role;  // "--image-out", "the flash-hex FILE"
  std::string path;
};

// For these jobs options.file is an output, for those of ReadsItsFile an input. No job is in both
// lists, and erase and lock are in neither, so for them the name is not compared at all.
bool WritesItsFile(JobKind job) {
  return job == JobKind::ReadHex || job == JobKind::ReadBin || job == JobKind::EepromRead;
}

bool ReadsItsFile(JobKind job) {
  switch (job) {
    case JobKind::FlashHex:
    case JobKind::FlashBin:
    case JobKind::VerifyHex:
    case JobKind::VerifyBin:
    case JobKind::EepromWrite:
    case JobKind::EepromVerify: return true;
    default: return false;
  }
}

// Where a name leads once its symbolic links are followed (a dangling one too), as a path to
// compare, for a file that need not exist yet.
fs::path Destination(const std::string& name) {
  std::error_code error;
  fs::path path = fs::absolute(Utf8Path(name), error);
  try {
    path = FollowLinks(path);
  } catch (const DrelvanError&) {
    return path.lexically_normal();  // a loop: the output's own write says so
  }
  // The folder is resolved and the last name appended as it stands, because the file itself may
  // not exist. In /w both "x" and "./x" come out as /w/x.
  const fs::path folder = fs::weakly_canonical(path.parent_path(), error);
  return error ? path.lexically_normal() : folder / path.filename();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // status follows symbolic links, and with an error code it does not throw: a path it cannot look
  // up counts as not there below.
  const fs::file_status first = fs::status(Utf8Path(a), error), second = fs::status(Utf8Path(b), error);
  const bool bothThere = fs::exists(first) && fs::exists(second);
  if (bothThere) {
    // Writing into a FIFO or a device destroys nothing there.
    if (!fs::is_regular_file(first) || !fs::is_regular_file(second)) return false;
    return fs::equivalent(Utf8Path(a), Utf8Path(b), error) && !error;
  }
  // If one exists and the other does not, they differ. If neither does, there is no inode to
  // compare, so the resolved paths decide.
  return !fs::exists(first) && !fs::exists(second) && Destination(a) == Destination(b);
}

// What stdout has been sent to: a regular file (`> FILE`), or the pipe or terminal it is
// (/dev/stdout), where the output's bytes would run into the listing. Not a device such as
// /dev/null, where both may go.
bool IsStdout(const std::string& path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  struct stat out {}, file {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &file) != 0) return false;
  const bool listingLands =
      S_ISREG(out.st_mode) || S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode) || ::isatty(STDOUT_FILENO) == 1;
  return listingLands && out.st_dev == file.st_dev && out.st_ino == file.st_ino;
#endif
}

}  // namespace

void CheckFilesApart(const CliOptions& options) {
  const std::string job = JobName(options.job);
  std::vector<NamedFile> inputs, outputs;
  if (ReadsItsFile(options.job)) inputs.push_back({"the " + job + " FILE", options.file});
  if (options.imageIn) inputs.push_back({"--image-in", *options.imageIn});
  if (options.chip.eepromIn) inputs.push_back({"--eeprom-in", *options.chip.eepromIn});
  if (WritesItsFile(options.job)) outputs.push_back({"the " + job + " FILE", options.file});
  if (options.trace) outputs.push_back({"--trace", *options.trace});
  if (options.imageOut) outputs.push_back({"--image-out", *options.imageOut});
  if (options.chip.eepromOut) outputs.push_back({"--eeprom-out", *options.chip.eepromOut});

  const bool lists = WritesFromAFile(options.job);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const NamedFile& output = outputs[i];
    if (lists && !options.quiet && IsStdout(output.path)) {
      throw UsageError(output.role + " " + output.path + " is the file that stdout goes to: the listing would be lost" +
                       " (--quiet for no listing)");
    }
    for (const NamedFile& input : inputs) {
      if (SameFile(output.path, input.path)) {
        throw UsageError(output.role + " " + output.path + " is the same file as " + input.role + " " + input.path +
                         ": the run would overwrite what it reads");
      }
    }
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (SameFile(output.path, outputs[j].path)) {
        throw UsageError(output.role + " " + output.path + " and " + outputs[j].role + " " + outputs[j].path +
                         " are the same file: one would overwrite the other");
      }
    }
  }
}

}  // namespace drelvan::cli
