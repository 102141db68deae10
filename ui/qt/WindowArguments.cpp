#include "ui/qt/WindowArguments.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace drelvan {

std::optional<WindowCommandLine> TakeWindowArguments(int& argc, char** argv, const std::string& program,
                                                     const std::string& defaults, const ButtonPortName& com1,
                                                     const ButtonPortName& com2, int* exitCode) {
  std::vector<std::string> ours;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--com1" || arg == "--com2" || arg == "--chip") {
      ours.push_back(arg);
      if (i + 1 < argc) ours.push_back(argv[++i]);
    } else if (arg == "--help" || arg == "-h" || arg == "--version") {
      ours.push_back(arg);
    } else if (arg == "--") {
      // The end of the options: what follows is neither ours nor Qt's, and is refused.
      ours.insert(ours.end(), argv + i, argv + argc);
      break;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  try {
    WindowCommandLine line = ParseWindowCommandLine(ours, com1, com2);
    if (!line.help && !line.version) return line;
    const std::string text = line.help ? WindowUsageText(program, defaults) : WindowVersionText(program) + "\n";
    std::fputs(text.c_str(), stdout);
    *exitCode = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  } catch (const WindowUsageError& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.what());
    *exitCode = WindowUsageExit;
  }
  return std::nullopt;
}

bool NoArgumentsLeft(const std::string& program) {
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() <= 1) return true;
  std::fprintf(stderr, "%s: unknown option '%s' (see --help)\n", program.c_str(),
               arguments[1].toStdString().c_str());
  return false;
}

}  // namespace drelvan
