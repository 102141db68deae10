#include "tests/pseudoserial/PseudoSerial.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/Command.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {

namespace fs = std::filesystem;

const char* PseudoSerialLibrary() { return DRELVAN_PSEUDOSERIAL_LIB; }

bool PseudoSerialLoaded() { return ::dlsym(RTLD_DEFAULT, "drelvan_pseudoserial_loaded") != nullptr; }

void PreloadIntoThisProcess(char** argv) {
  if (PseudoSerialLoaded()) return;
  const char* preload = ::getenv("LD_PRELOAD");
  if (preload && std::string(preload).find(PseudoSerialLibrary()) != std::string::npos) {
    ::abort();  // preloaded, yet not loaded: starting again would go round for ever
  }
  ::setenv("LD_PRELOAD", (std::string(PseudoSerialLibrary()) + (preload ? std::string(" ") + preload : "")).c_str(), 1);
  // An instrumented program would insist on its sanitizer's runtime coming first.
  const char* asan = ::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS", ((asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0").c_str(), 1);
  ::execv("/proc/self/exe", argv);
  ::abort();
}

std::vector<double> LineCallGapsUs(const std::vector<PortRecord>& records) {
  std::vector<double> gaps;
  const PortRecord* last = nullptr;
  for (const auto& record : records) {
    if (!record.SetsALine()) continue;
    if (last) gaps.push_back(static_cast<double>(record.ns - last->ns) / 1000.0);
    last = &record;
  }
  return gaps;
}

WineCli::WineCli() : prefix_(std::string(DRELVAN_SOURCE_DIR) + "/build/windows/wineprefix") {}

std::string WineCli::Program() { return std::string(DRELVAN_SOURCE_DIR) + "/build/windows/drelvan-cli.exe"; }

std::string WineCli::Missing() {
  if (!fs::exists(Program())) return Program() + " is not built (cmake --workflow --preset windows)";
  if (!HaveCommand("wine")) return "wine is not installed (tools/install-deps --windows)";
  return {};
}

std::string WineCli::Environment() const {
  return "WINEPREFIX=" + Quote(prefix_) + " WINEDEBUG=-all WINEDLLOVERRIDES=" + Quote("mscoree,mshtml=");
}

std::string WineCli::Link(PseudoSerialPort& port) const {
  if (!fs::exists(prefix_ + "/dosdevices")) RunCommand(Environment() + " wineboot -i >/dev/null");
  const std::string name = "drelvan" + port.Terminal().Name().substr(4);
  if (!port.Terminal().LinkAs(prefix_ + "/dosdevices/" + name)) return {};
  return "\\\\.\\" + name;
}

std::string WineCli::Command(const PseudoSerialPort& port, const std::vector<std::string>& args,
                             const std::string& refuse) const {
  std::vector<std::string> all{Program()};
  all.insert(all.end(), args.begin(), args.end());
  return port.Environment(refuse) + " " + Environment() + " " + CommandLine("wine", all);
}

std::string WineCli::WindowProgram() {
  return std::string(DRELVAN_SOURCE_DIR) + "/build/windows/drelvan_window_on_port.exe";
}

std::string WineCli::WindowMissing() {
  if (const std::string missing = Missing(); !missing.empty()) return missing;
  if (!fs::exists(WindowProgram())) return WindowProgram() + " is not built (cmake --workflow --preset windows)";
  if (!HaveCommand("xvfb-run")) return "xvfb-run is not installed (tools/install-deps)";
  return {};
}

std::string WineCli::WindowCommand(const PseudoSerialPort& port, const std::string& name,
                                   const std::string& file) const {
  return port.Environment() + " " + Environment() + " " +
         CommandLine(std::string(DRELVAN_SOURCE_DIR) + "/tests/support/xvfb-run-anywhere",
                     {"-screen 0 1024x768x24", "wine", WindowProgram(), name, file});
}

void WineCli::WaitForServer() const { RunCommand(Environment() + " wineserver -w"); }

PortCrossing SplitAtJob(const std::vector<PortRecord>& records, std::size_t jobCalls) {
  PortCrossing crossing;
  std::vector<const PortRecord*> calls;
  for (const auto& record : records) {
    if (record.SetsALine()) calls.push_back(&record);
  }
  if (records.empty() || records.front().call != "start") {
    crossing.problem = "the records do not begin with the port's start";
    return crossing;
  }
  if (calls.size() < jobCalls) {
    crossing.problem = std::to_string(calls.size()) + " line calls crossed the port; the job alone makes " +
                       std::to_string(jobCalls);
    return crossing;
  }
  const std::size_t first = calls.size() - jobCalls;
  crossing.beforeJob = first == 0 ? records.front().levels : calls[first - 1]->levels;
  for (std::size_t i = first; i < calls.size(); ++i) crossing.jobLevels.push_back(calls[i]->levels);
  crossing.closed = records.back().call == "close" && records.back().levels == LineLevels{};
  return crossing;
}

PseudoSerialPort::PseudoSerialPort() : log_(WriteTempFile("pseudoserial-" + pty_.Name().substr(4) + ".log", "")) {}

std::string PseudoSerialPort::Environment(const std::string& refuse) const {
  // An instrumented program would insist on its sanitizer's runtime coming first.
  return "LD_PRELOAD=" + Quote(PseudoSerialLibrary()) + " DRELVAN_PSEUDOSERIAL_LOG=" + Quote(log_) +
         " DRELVAN_PSEUDOSERIAL_REFUSE=" + Quote(refuse) +
         " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
}

std::vector<PortRecord> PseudoSerialPort::Records() const {
  std::vector<PortRecord> records;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    PortRecord record;
    int dtr = 0, rts = 0, brk = 0;
    if (!(fields >> record.ns >> record.pty >> record.call >> dtr >> rts >> brk >> record.error)) continue;
    if (record.pty != pty_.Name()) continue;
    record.levels = LineLevels{dtr != 0, rts != 0, brk != 0};
    records.push_back(record);
  }
  return records;
}

void PseudoSerialPort::ReplayInto(ChipModel& chip) const {
  LineLevels levels;
  for (const auto& record : Records()) {
    if (record.levels == levels) continue;
    levels = record.levels;
    chip.LinesChanged(record.ns, levels);
  }
}

}  // namespace drelvan::test
