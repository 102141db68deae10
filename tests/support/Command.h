#pragma once

// Running a program as a user would from a shell, for the suites that test whole programs.
#include <string>
#include <vector>

namespace drelvan::test {

struct CommandRun {
  std::string out, err;
  int code = -1;  // the exit status; -1 when the program did not exit by itself
};

// The whole of a file; empty when it cannot be read.
std::string ReadAll(const std::string& path);
// A word the shell takes as it stands.
std::string Quote(const std::string& word);
// Runs a shell command line: its stdout, its stderr (through a file in the test's folder) and
// its exit status.
CommandRun RunCommand(const std::string& command);
// The program and its arguments, each quoted.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args);
// Whether the shell finds this program.
bool HaveCommand(const std::string& name);

}  // namespace drelvan::test
