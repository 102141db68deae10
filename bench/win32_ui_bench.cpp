// The Win32 window's figures under Wine (or on Windows): a flash job of 1024 bytes on the
// simulator with the real clock, against the waits it asks for, and how long the window takes
// to answer its system while the job runs. Figures, not pass or fail.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchTable.h"
#include "bench/JobBench.h"
#include "jobs/FlashJobs.h"
#include "tests/support/TempFiles.h"
#include "tests/win32/Pump.h"
#include "ui/win32/TForm1.h"

namespace drelvan::bench {
namespace {

struct JobFigures {
  double ratio = 0;          // the job's time from the click to its end, over its waits
  double slowestAnswerMs = 0;  // SendMessageTimeout(WM_NULL) while the job ran
  int answers = 0;
};

// Asks the window for an answer every few milliseconds, as the system does, and keeps the
// slowest answer.
class SystemPinger {
 public:
  explicit SystemPinger(HWND window)
      : thread_([this, window] {
          while (!stop_) {
            const auto start = std::chrono::steady_clock::now();
            DWORD_PTR result = 0;
            if (::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result) == 0) {
              timedOut_ = true;
              std::fprintf(stderr, "no answer: error %lu after %.0f ms\n", ::GetLastError(),
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            slowest_ = std::max(slowest_.load(), ms);
            ++answers_;
            ::Sleep(5);
          }
          done_ = true;
        }) {}
  ~SystemPinger() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // The window keeps answering until the last question is in: it may be on its way.
  void Stop(TForm1& form) {
    stop_ = true;
    test::PumpUntil(form, [this] { return done_.load(); });
    thread_.join();
  }
  double SlowestMs() const { return timedOut_ ? 10000 : slowest_.load(); }
  int Answers() const { return answers_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> timedOut_{false};
  std::atomic<double> slowest_{0};
  std::atomic<int> answers_{0};
  std::thread thread_;
};

JobFigures RunInTheWindow(bool hex, const std::string& file) {
  test::SimRig rig({.realClock = true, .startTimer = false, .recordCalls = false});
  TForm1 form(rig.lines);
  form.Show(SW_SHOWNOACTIVATE);
  test::PumpPending(form);
  FixedChooser chooser(file);
  form.Logic().SetFileChooser(&chooser);

  SystemPinger pinger(form.Handle());
  const auto start = std::chrono::steady_clock::now();
  test::PostClick(hex ? form.FlashHex : form.FlashBin);
  test::PumpUntil(form, [&] { return rig.chip.CodeBytesWritten() == 1024 && !form.Logic().JobRunning(); }, 60000);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  pinger.Stop(form);
  test::PumpPending(form);
  return {ms / (hex ? HexWaitsMs(1024) : BinWaitsMs(1024)), pinger.SlowestMs(), pinger.Answers()};
}

// The same job straight on plain lines, on this thread, without a window: the floor that the
// driver's waits and the clock make on this system.
double RunWithoutWindow(bool hex, const std::string& file) {
  test::SimRig rig({.realClock = true, .recordCalls = false});
  FixedChooser chooser(file);
  const double ms = TimeMs([&] {
    if (hex) {
      RunFlashHexJob(rig.com2, rig.log, chooser);
    } else {
      RunFlashBinJob(rig.com2, rig.log, chooser);
    }
  });
  return ms / (hex ? HexWaitsMs(1024) : BinWaitsMs(1024));
}

constexpr int Runs = 5;

void WindowJobs() {
  const std::string hex = test::WriteTempFile("win32-bench.hex", HexFile1024());
  const std::string bin = test::WriteTempFile("win32-bench.bin", BinFile1024());
  double slowest = 0;
  int answers = 0;
  for (const bool isHex : {true, false}) {
    // Runs in pairs, so that both see the same load of the machine.
    std::vector<double> floor;
    std::vector<double> ratios;
    for (int run = 0; run < Runs; ++run) {
      floor.push_back(RunWithoutWindow(isHex, isHex ? hex : bin));
      const JobFigures figures = RunInTheWindow(isHex, isHex ? hex : bin);
      ratios.push_back(figures.ratio);
      slowest = std::max(slowest, figures.slowestAnswerMs);
      answers += figures.answers;
    }
    Row(std::string(isHex ? "Flash hex" : "Flash bin") + " 1024 bytes, no window: time / waits (median of 5)",
        Format("%.5f", Percentile(floor, 0.5)), "");
    Row(std::string(isHex ? "Flash hex" : "Flash bin") + " 1024 bytes, Win32 window: time / waits (median of 5)",
        Format("%.5f", Percentile(ratios, 0.5)) + Format(" (%.5f..%.5f)", *std::min_element(ratios.begin(), ratios.end()),
                                                          *std::max_element(ratios.begin(), ratios.end())),
        "<= 1.01");
  }
  Row("slowest answer to WM_NULL during those jobs", Format("%.1f ms", slowest) + Format(" of %.0f", answers), "< 1000 ms");
  test::RemoveTempFolder();
}

}  // namespace
}  // namespace drelvan::bench

int main() {
  drelvan::bench::Header();
  drelvan::bench::WindowJobs();
  return 0;
}
