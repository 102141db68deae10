/*
 * Spawns a program with its output redirected, then waits on it through poll, which can watch a
 * folder or file and the end of the child at once. A positive pid_ means a child not yet reaped,
 * and signalling and waiting depend on it. Each path that sees the child end goes through Reap,
 * which stores the wait status and resets pid_, so a later WaitForEnd can still return the status.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

// POSIX leaves this declaration to the program; passing it on gives the child this process's
// environment.
extern char** environ;

namespace drelvan::test {

namespace {

// What poll takes: the time left to the deadline, in whole milliseconds, rounded up.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  // A negative timeout would make poll wait without limit, so a deadline already past gives 0.
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded down, 0.4 ms left would become 0 and end the wait before its deadline.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::string& outPath,
                           const std::string& errPath, int outFd) {
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&files, outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  // The set is copied while still empty, so the child blocks no signals; the same set is then
  // refilled for the defaults.
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  // Without it (a kernel before 5.3) the end is still waited for, only not together with a file.
  started_ = pid_ > 0;
  // A failed call gives -1, the value the waits check before they poll this descriptor.
  if (pid_ > 0) pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Reap();
  }
  if (pidFd_ >= 0) ::close(pidFd_);
}

bool ChildProcess::WaitUntil(const std::string& watched, const std::function<bool()>& done,
                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Non-blocking, so the loop that empties the queue below ends instead of hanging once no events
  // are left.
  const int changes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (changes < 0) return false;
  // Watched before the first look, so that no change between the two goes unseen.
  if (::inotify_add_watch(changes, watched.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
    ::close(changes);
    return false;
  }
  bool held = false;
  for (;;) {
    if (done()) {
      held = true;
      break;
    }
    if (pid_ <= 0) break;
    std::array<pollfd, 2> waits{pollfd{changes, POLLIN, 0}, pollfd{pidFd_, POLLIN, 0}};
    const int ready = ::poll(waits.data(), pidFd_ >= 0 ? 2 : 1, MillisecondsLeft(deadline));
    // Starting over looks at done() again and recomputes the time left, so interruptions do not
    // extend the limit.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;  // the limit passed, or poll failed
    if (waits[1].revents != 0) {
      // Ended: what it wrote is all there is.
      Reap();
      held = done();
      break;
    }
    std::array<char, 4096> events;
    // The events' contents do not matter, but left unread they would make every following poll
    // return at once.
    while (::read(changes, events.data(), events.size()) > 0) {
    }
  }
  ::close(changes);
  return held;
}

void ChildProcess::Signal(int signal) {
  // After Reap pid_ is -1, and kill with -1 would signal every process this one may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> ChildProcess::WaitForEnd(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return status_;
  if (pidFd_ >= 0) {
    pollfd end{pidFd_, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int ready = 0;
    while ((ready = ::poll(&end, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
    }
    if (ready <= 0) {
      ::kill(pid_, SIGKILL);
      Reap();
      // Reap has stored the status of the kill, but this call reports the timeout instead.
      return std::nullopt;
    }
  }
  Reap();
  return status_;
}

void ChildProcess::Reap() {
  if (pid_ <= 0) return;
  int wait = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid_, &wait, 0)) < 0 && errno == EINTR) {
  }
  // If waitpid fails, status_ stays empty.
  if (ended == pid_) status_ = wait;
  pid_ = -1;  // gone: nothing more to signal or wait for
}

}  // namespace drelvan::test
