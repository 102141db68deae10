#include "ui/win32/WindowArguments.h"

#include <windows.h>

#include <shellapi.h>

#include <vector>

#include "base/Utf16.h"

namespace drelvan {

namespace {

// The arguments after the program's name, in UTF-8, split as the C runtime splits them.
std::vector<std::string> ProcessArguments() {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (words == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(words[i]));
  ::LocalFree(words);
  return args;
}

void Show(const std::string& program, const std::string& text, UINT icon) {
  ::MessageBoxW(nullptr, Utf8ToWide(text).c_str(), Utf8ToWide(program).c_str(), MB_OK | icon);
}

}  // namespace

std::optional<WindowCommandLine> ReadWindowArguments(const std::string& program, const std::string& defaults,
                                                     const ButtonPortName& com1, const ButtonPortName& com2,
                                                     int* exitCode) {
  try {
    WindowCommandLine line = ParseWindowCommandLine(ProcessArguments(), com1, com2);
    if (!line.help && !line.version) return line;
    Show(program, line.help ? WindowUsageText(program, defaults) : WindowVersionText(program), MB_ICONINFORMATION);
    *exitCode = 0;
  } catch (const WindowUsageError& error) {
    Show(program, error.what(), MB_ICONERROR);
    *exitCode = WindowUsageExit;
  }
  return std::nullopt;
}

}  // namespace drelvan
