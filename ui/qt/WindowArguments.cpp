#include "ui/qt/WindowArguments.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace drelvan {

std::optional<WindowCommandLine> ReadWindowArguments(const std::string& program, const std::string& defaults,
                                                     const ButtonPortName& com1, const ButtonPortName& com2,
                                                     int* exitCode) {
  std::vector<std::string> args;
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) args.push_back(arguments[i].toStdString());
  try {
    WindowCommandLine line = ParseWindowCommandLine(args, com1, com2);
    if (!line.help) return line;
    std::fputs(WindowUsageText(program, defaults).c_str(), stdout);
    *exitCode = 0;
  } catch (const WindowUsageError& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
    *exitCode = WindowUsageExit;
  }
  return std::nullopt;
}

}  // namespace drelvan
