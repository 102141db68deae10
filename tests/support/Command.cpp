/*
 * Runs shell command lines through popen and collects their results; since the pipe carries only
 * stdout, stderr goes through a temporary file that is read once the command has ended.
 */
#include "tests/support/Command.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/support/TempFiles.h"

namespace drelvan::test {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
  // quote and reopens them: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandRun RunCommand(const std::string& command) {
  const std::string errPath = WriteTempFile("stderr.txt", "");
  CommandRun run;
  FILE* pipe = popen((command + " 2>" + Quote(errPath)).c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  // pclose waits for the shell, so the stderr file is read only afterwards.
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadAll(errPath);
  return run;
}

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string command = Quote(program);
  for (const auto& arg : args) command += " " + Quote(arg);
  return command;
}

bool HaveCommand(const std::string& name) { return RunCommand("command -v " + name + " >/dev/null").code == 0; }

}  // namespace drelvan::test
