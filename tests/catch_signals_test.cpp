// How both front ends catch the signals that end them (base/CatchSignals.h), on two signals
// nothing else in the tests uses.
#include <gtest/gtest.h>

#include <atomic>

#include "base/CatchSignals.h"

namespace drelvan::test {
namespace {

std::atomic<int> caught{0};
void Count(int) { caught.fetch_add(1); }

// Puts back what each signal had, so that no other test finds our handler.
class SavedSignals {
 public:
  SavedSignals() {
    ::sigaction(SIGUSR1, nullptr, &usr1_);
    ::sigaction(SIGUSR2, nullptr, &usr2_);
  }
  ~SavedSignals() {
    ::sigaction(SIGUSR1, &usr1_, nullptr);
    ::sigaction(SIGUSR2, &usr2_, nullptr);
  }

 private:
  struct sigaction usr1_ {};
  struct sigaction usr2_ {};
};

TEST(CatchSignals, AnIgnoredSignalStaysIgnoredAndTheOthersKeepTheHandlerForEverySignal) {
  SavedSignals saved;
  // As nohup starts a program: the one signal ignored before the program installs anything.
  ::signal(SIGUSR1, SIG_IGN);
  ::signal(SIGUSR2, SIG_DFL);
  caught = 0;
  CatchSignals({SIGUSR1, SIGUSR2}, Count);

  ::raise(SIGUSR1);
  EXPECT_EQ(caught.load(), 0) << "whoever started the program asked for that signal to be ignored";
  struct sigaction now {};
  ::sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);

  // A second signal while the first one's job lets go of the lines finds the same handler.
  ::raise(SIGUSR2);
  ::raise(SIGUSR2);
  EXPECT_EQ(caught.load(), 2);
  ::sigaction(SIGUSR2, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &Count);
  EXPECT_NE(now.sa_flags & SA_RESTART, 0) << "a signal must not fail the system call it lands in";
  EXPECT_EQ(now.sa_flags & SA_RESETHAND, 0);
}

}  // namespace
}  // namespace drelvan::test
