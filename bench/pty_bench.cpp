// What a line change costs on the real serial path: the POSIX platform on a pseudo-terminal
// (through the pseudo-serial library, which stands in for the modem lines a pty lacks), and the
// Linux and Windows programs' jobs on such a port, the latter under Wine.
#include <cstdio>
#include <cstdlib>

#include "bench/BenchTable.h"
#include "bench/JobBench.h"
#include "port/serial/PosixPlatform.h"
#include "port/SerialLines.h"
#include "tests/pseudoserial/PseudoSerial.h"
#include "tests/support/Command.h"

namespace drelvan::bench {
namespace {

// Back-to-back changes through the platform, with the library recording each or not.
void ChangesInProcess(bool recording) {
  test::PseudoSerialPort port;
  if (recording) {
    ::setenv("DRELVAN_PSEUDOSERIAL_LOG", port.LogPath().c_str(), 1);
  } else {
    ::unsetenv("DRELVAN_PSEUDOSERIAL_LOG");
  }
  const std::string path = port.Path();
  PosixPlatform platform([&path](const std::string&) { return path; });
  SerialLines lines(platform);
  lines.OpenPort("COM1:9600,N,8,1");
  constexpr int changes = 200000;
  const double ms = TimeMs([&] {
    for (int i = 0; i < changes / 2; ++i) {
      lines.SetRts(true);
      lines.SetRts(false);
    }
  });
  lines.ClosePort();
  ::unsetenv("DRELVAN_PSEUDOSERIAL_LOG");
  Row(std::string("a line change on a pty, in process, ") + (recording ? "recorded" : "not recorded"),
      Format("%.2f us", ms * 1000 / changes), "");
}

// A job's changes come 0.01 ms apart; what a gap takes beyond that is one change's cost (and
// the wait's own overshoot of about 0.1 us).
void ChangesInAJob(const char* what, const std::function<std::string(test::PseudoSerialPort&)>& command) {
  test::PseudoSerialPort port;
  const std::string line = command(port);
  if (line.empty()) return;
  const test::CommandRun run = test::RunCommand(line);
  if (run.code != 0) {
    Row(what, "failed: " + run.err.substr(0, 40), "");
    return;
  }
  std::vector<double> gaps = test::LineCallGapsUs(port.Records());
  Row(std::string(what) + ": a change, median / p90", Format("%.2f / %.2f us", Percentile(gaps, 0.5) - 10,
                                                              Percentile(gaps, 0.9) - 10), "");
}

}  // namespace
}  // namespace drelvan::bench

int main(int, char** argv) {
  using namespace drelvan;
  test::PreloadIntoThisProcess(argv);
  bench::Header();
  bench::ChangesInProcess(false);
  bench::ChangesInProcess(true);
  const std::string blink = std::string(DRELVAN_SOURCE_DIR) + "/examples/blink/blink.hex";
  bench::ChangesInAJob("drelvan-cli flash-hex on a pty", [&](test::PseudoSerialPort& port) {
    return port.Environment() + " " + test::CommandLine(DRELVAN_CLI, {"--port", port.Path(), "--quiet", "flash-hex", blink});
  });
  const test::WineCli wine;
  if (test::WineCli::Missing().empty()) {
    bench::ChangesInAJob("drelvan-cli.exe under Wine on a pty", [&](test::PseudoSerialPort& port) {
      const std::string name = wine.Link(port);
      return name.empty() ? std::string() : wine.Command(port, {"--port", name, "--quiet", "flash-hex", blink});
    });
    wine.WaitForServer();
  } else {
    std::printf("(no Wine figure: %s)\n", test::WineCli::Missing().c_str());
  }
  return 0;
}
