// drelvan-cli: the programmer's three jobs from a terminal, on a real port or a simulated chip.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/CliRun.h"

int main(int argc, char** argv) {
  using namespace drelvan::cli;
  CliOptions options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    PrintError(error.what());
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
    if (options.listPorts) return ListPorts();
    return RunCommandLineJob(options);
  } catch (const std::exception& error) {
    PrintError(error.what());
    return ExitFailed;
  }
}
