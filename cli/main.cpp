// drelvan-cli: the programmer's three jobs from a terminal, on a real port or a simulated chip.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/BridgeInstall.h"
#include "cli/CliOptions.h"
#include "cli/CliRun.h"

#if defined(_WIN32)
#include <windows.h>

#include "base/Utf16.h"
#endif

namespace {

// What went to stdout must have got there: a full disk is a failure, not a success.
int FinishedStdout() {
  using namespace drelvan::cli;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return ExitDone;
  PrintError(std::string("cannot write to stdout: ") + std::strerror(errno));
  return ExitFailed;
}

int Run(const std::vector<std::string>& args) {
  using namespace drelvan::cli;
  CliOptions options;
  try {
    options = ParseCommandLine(args);
  } catch (const UsageError& error) {
    PrintError(error.what());
    std::fputs("run 'drelvan-cli --help' for the options\n", stderr);
    return ExitUsage;
  }
  if (options.help || options.version) {
    if (options.help) {
      std::fputs(UsageText(), stdout);
    } else {
      std::printf("drelvan-cli %s\n", DRELVAN_VERSION);
    }
    return FinishedStdout();
  }
  try {
    if (options.listPorts) return ListPorts() == ExitDone ? FinishedStdout() : ExitFailed;
    if (options.installBridge) return InstallBridgeFirmware(options) == ExitDone ? FinishedStdout() : ExitFailed;
    return RunCommandLineJob(options);
  } catch (const std::exception& error) {
    PrintError(error.what());
    return ExitFailed;
  }
}

}  // namespace

#if defined(_WIN32)
// The arguments as the system keeps them, in UTF-16, turned into the UTF-8 the program speaks: the
// code page's narrow argv would lose every character of a file name that the code page lacks.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(drelvan::WideToUtf8(argv[i]));
  // The console shows what the program prints as UTF-8, and gets its own code page back after.
  const UINT consolePage = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  const int status = Run(args);
  std::fflush(stdout);
  std::fflush(stderr);
  if (consolePage != 0) ::SetConsoleOutputCP(consolePage);
  return status;
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
