#pragma once

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "log/TextLines.h"
#include "ui/FormView.h"

namespace drelvan::test {

// A front end without widgets: it keeps the log as plain lines, answers the file question
// with a name it was given, records what the window logic asked of it, and runs posted work
// when the test turns its message loop.
class ScriptedView : public FormView {
 public:
  TextLines log;
  std::vector<int> marksShown;
  std::vector<std::string> reports;
  std::vector<std::string> presets;  // what each file question was preset to
  std::optional<std::string> file;   // the answer to every file question
  std::function<void()> whileAsked;  // runs inside each file question
  std::function<void(const std::string&)> onReport;
  std::vector<std::string> events;   // "hold", "release", "discard", "report", "close", "end shown"
  int mirrors = 0;                   // batches of line changes the view took
  int posts = 0;                     // work posted to the message loop
  std::vector<std::size_t> linesShown;  // each line brought into sight, in order
  std::vector<std::string> captions;    // each caption shown, in order

  void ShowMark(int portNumber) override { marksShown.push_back(portNumber); }
  void ReportError(const std::string& message) override {
    events.push_back("report");
    reports.push_back(message);
    if (onReport) onReport(message);
  }
  std::optional<std::string> AskForFile(const std::string& presetName) override {
    presets.push_back(presetName);
    if (whileAsked) whileAsked();
    return file;
  }
  void Post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      ++posts;
      posted_.push_back(std::move(work));
    }
    wake_.notify_one();
    posted_signal_.notify_all();
  }
  void HoldInput(bool hold) override { events.push_back(hold ? "hold" : "release"); }
  void DiscardHeldInput() override { events.push_back("discard"); }
  void ShowLogEnd() override {
    if (events.empty() || events.back() != "end shown") events.push_back("end shown");
  }
  void ShowLogLine(std::size_t row) override { linesShown.push_back(row); }
  void ShowCaption(const std::string& caption) override { captions.push_back(caption); }
  void CloseWindow() override { events.push_back("close"); }
  LogStorage& LogView() override { return log; }
  void BeginLogUpdate() override { ++mirrors; }

  // The message loop: runs posted work until done() holds; false if a minute passes without.
  bool RunUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_until(lock, giveUp, [this] { return !posted_.empty(); })) return false;
        work = std::move(posted_.front());
        posted_.pop_front();
        running_ = true;
      }
      work();
      {
        std::lock_guard lock(mutex_);
        running_ = false;
      }
      idle_.notify_all();
    }
    return true;
  }

  // Waits until work has been posted n times in all (from inside posted work too: a message loop
  // held up); false if a minute passes without.
  bool WaitForPosts(int n) {
    std::unique_lock lock(mutex_);
    return posted_signal_.wait_for(lock, std::chrono::minutes(1), [this, n] { return posts >= n; });
  }

  // From another thread: waits until the message loop has run all the work posted so far, so
  // that a job's thread can keep in step with it; false if a minute passes without.
  bool WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::minutes(1), [this] { return posted_.empty() && !running_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::condition_variable posted_signal_;
  bool running_ = false;  // posted work is under way
  std::deque<std::function<void()>> posted_;
};

}  // namespace drelvan::test
