// drelvan-cli: the programmer's three jobs from a terminal, on a real port or a simulated chip.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define DRELVAN_ISATTY _isatty
#define DRELVAN_FILENO _fileno
#include "port/Win32Platform.h"
#else
#include <unistd.h>
#define DRELVAN_ISATTY isatty
#define DRELVAN_FILENO fileno
#include "port/PosixPlatform.h"
#endif

#include "cli/CliListing.h"
#include "cli/CliOptions.h"
#include "cli/ProgressBar.h"
#include "jobs/CodeMemory.h"
#include "jobs/DrelvanError.h"
#include "jobs/EraseJob.h"
#include "jobs/FileInput.h"
#include "jobs/FlashJobs.h"
#include "jobs/HexText.h"
#include "sim/ChipModel.h"
#include "sim/SimPlatform.h"
#include "sim/TracingPlatform.h"
#include "sim/VcdWriter.h"

namespace drelvan::cli {
namespace {

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

void Error(const std::string& message) { std::fprintf(stderr, "drelvan-cli: %s\n", message.c_str()); }

std::vector<std::uint8_t> ReadMemoryImage(const std::string& path) {
  const FileBytes file = ReadFileBytes(path, CodeMemorySize);
  if (!file.complete || file.bytes.size() != CodeMemorySize) {
    throw DrelvanError(DisplayName(path) + " is " + (file.complete ? std::to_string(file.bytes.size()) : "more than 8192") +
                       " bytes; --image-in takes the chip's whole 8192-byte memory");
  }
  return file.bytes;
}

void WriteMemoryImage(const ChipModel& chip, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(chip.Code().data()), static_cast<std::streamsize>(chip.Code().size()));
  out.flush();
  if (!out) throw DrelvanError("cannot write " + path + ": " + std::strerror(errno));
}

// The simulated chip's side of the story: what it received and whether it holds what was asked.
bool PrintSummary(const ChipModel& chip, const CliOptions& options, const FlashResult* flash) {
  std::string line = "sim: " + std::to_string(chip.CodeBytesWritten()) + " bytes written, " +
                     std::to_string(chip.Violations().size()) + " timing violations";
  bool good = chip.Violations().empty();
  if (options.job == JobKind::Erase) {
    bool blank = true;
    for (const std::uint8_t byte : chip.Code()) blank = blank && byte == 0xFF;
    line += chip.ChipErases() > 0 && blank ? ", chip erased (all FF)" : ", chip not erased";
  } else if (flash && !flash->expected.empty()) {
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t address = 0; address < flash->expected.size(); ++address) {
      const int want = flash->expected[address];
      if (want >= 0 && chip.Code()[address] != want && differing++ == 0) first = address;
    }
    if (differing == 0) {
      line += ", chip holds the file's bytes";
    } else {
      line += ", chip differs from the file at " + std::to_string(differing) + " addresses (first " +
              AddressToHex(static_cast<std::uint16_t>(first)) + ")";
      good = false;
    }
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  for (std::size_t i = 0; i < chip.Violations().size() && i < 5; ++i) {
    std::fprintf(stderr, "sim: %s\n", chip.Violations()[i].c_str());
  }
  return good;
}

int Run(const CliOptions& options) {
  std::unique_ptr<SimClock> clock;
  std::unique_ptr<Platform> platform;
  ChipModel chip;
  PortChoice port;

  if (options.Simulated()) {
    if (options.fast) {
      clock = std::make_unique<VirtualClock>();
    } else {
      clock = std::make_unique<RealClock>();
    }
    auto sim = std::make_unique<SimPlatform>(*clock);
    VirtualPort& virtualPort = sim->AddPort("COM2");
    virtualPort.device = &chip;
    switch (options.fault.kind) {
      case SimFault::Kind::None: break;
      case SimFault::Kind::Absent: virtualPort.state = PortState::Absent; break;
      case SimFault::Kind::Busy: virtualPort.state = PortState::Busy; break;
      case SimFault::Kind::Refuse: virtualPort.state = PortState::Refusing; break;
      case SimFault::Kind::Unplug: virtualPort.failAfter = options.fault.afterCalls; break;
    }
    if (options.imageIn) chip.LoadCode(ReadMemoryImage(*options.imageIn));
    platform = std::move(sim);
    port.number = 2;
  } else if (options.port.size() == 4 && options.port.compare(0, 3, "COM") == 0) {
#if defined(_WIN32)
    platform = std::make_unique<Win32Platform>();
#else
    platform = std::make_unique<PosixPlatform>();
#endif
    port.number = options.port[3] - '0';
  } else {
    // A device path: the driver names devices COMn, so let COM1 stand for it.
    const std::string path = options.port;
    const auto map = [path](const std::string& device) { return device == "COM1" ? path : std::string(); };
#if defined(_WIN32)
    platform = std::make_unique<Win32Platform>(map);
#else
    platform = std::make_unique<PosixPlatform>(map);
#endif
    port.number = 1;
    port.label = path;
  }

  LineTrace trace;
  std::unique_ptr<TracingPlatform> tracing;
  Platform* used = platform.get();
  if (options.trace) {
    tracing = std::make_unique<TracingPlatform>(*platform, trace);
    used = tracing.get();
  }

  SerialLines lines(*used);
  lines.StartTimer();
  const bool terminal = DRELVAN_ISATTY(DRELVAN_FILENO(stderr)) != 0;
  ProgressBar bar(stderr, terminal);
  CliListing listing(stdout);
  listing.SetQuiet(options.quiet);
  listing.SetBeforePrint([&bar] { bar.Clear(); });
  ProgressLog log(listing);
  FixedChooser chooser(options.file);

  int status = ExitDone;
  FlashResult flash;
  try {
    switch (options.job) {
      case JobKind::Erase: RunEraseJob(lines, port); break;
      case JobKind::FlashHex: flash = RunFlashHexJob(lines, port, log, chooser, &bar); break;
      case JobKind::FlashBin: flash = RunFlashBinJob(lines, port, log, chooser, &bar); break;
    }
  } catch (const DrelvanError& error) {
    listing.Flush();
    bar.Clear();
    Error(error.what());
    status = ExitFailed;
  }
  listing.Flush();
  bar.Clear();

  if (options.trace) WriteVcdFile(trace, *options.trace);
  if (options.Simulated()) {
    if (options.imageOut) WriteMemoryImage(chip, *options.imageOut);
    const bool good = PrintSummary(chip, options, status == ExitDone ? &flash : nullptr);
    if (!good && status == ExitDone) status = ExitFailed;
  }
  return status;
}

}  // namespace
}  // namespace drelvan::cli

int main(int argc, char** argv) {
  using namespace drelvan::cli;
  CliOptions options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    Error(error.what());
    std::fputs(UsageText(), stderr);
    return ExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return ExitDone;
  }
  if (options.version) {
    std::printf("drelvan-cli %s\n", DRELVAN_VERSION);
    return ExitDone;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    Error(error.what());
    return ExitFailed;
  }
}
