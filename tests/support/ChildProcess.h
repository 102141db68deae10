#pragma once

// A program run as a child process of its own, for tests that must act while it runs: they wait
// for what it writes and for its end, each wait bounded, never for a stretch of time.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace drelvan::test {

class ChildProcess {
 public:
  // The program (command[0]) and its arguments; stdout and stderr go into these files (stdout to
  // outFd instead when one is given). SIGINT, SIGTERM and SIGPIPE are at their defaults whatever
  // this process was started with.
  ChildProcess(const std::vector<std::string>& command, const std::string& outPath, const std::string& errPath,
               int outFd = -1);
  ~ChildProcess();  // a child still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return started_; }
  // Waits until done() holds, checking it again each time the file or folder watched changes:
  // false when the child ends first or the limit passes.
  bool WaitUntil(const std::string& watched, const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
  void Signal(int signal);
  // The wait status once the child has ended; nothing when it was still running at the limit
  // (it is then killed) or could not be reaped.
  std::optional<int> WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  void Reap();

  bool started_ = false;
  pid_t pid_ = -1;  // -1 once reaped
  int pidFd_ = -1;  // readable once the child has ended
  std::optional<int> status_;  // once reaped
};

}  // namespace drelvan::test
