// The jobs through the window's log with its live repaint, the log's cost in the text view, and
// the demo's start-up, on the offscreen platform unless another is set.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "bench/BenchTable.h"
#include "bench/JobBench.h"
#include "sim/SimPlatform.h"
#include "tests/support/ScriptedView.h"
#include "ui/FormLogic.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/MemoLines.h"
#include "ui/qt/TForm1.h"

namespace drelvan::bench {
namespace {

// Runs a job from its button to its end, with the window's message loop turning, while another
// thread asks the GUI thread for an answer every 20 ms; the slowest answer in ms goes to slowest.
double JobInTheWindowMs(TForm1& form, bool isHex, double& slowest) {
  std::atomic<bool> over{false};
  std::atomic<bool> askerDone{false};
  std::thread asker([&] {
    while (!over) {
      const auto start = std::chrono::steady_clock::now();
      QMetaObject::invokeMethod(&form, [] {}, Qt::BlockingQueuedConnection);
      slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    askerDone = true;
  });
  const double ms = TimeMs([&] {
    if (isHex) {
      form.FlashHexClick(&form);
    } else {
      form.FlashBinClick(&form);
    }
    while (form.JobRunning()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  });
  over = true;
  // The asker may still wait for one last answer.
  while (!askerDone) QApplication::processEvents(QEventLoop::AllEvents, 5);
  asker.join();
  return ms;
}

void WindowJobs() {
  const std::string hex = test::WriteTempFile("ui-bench.hex", HexFile1024());
  const std::string bin = test::WriteTempFile("ui-bench.bin", BinFile1024());
  double slowest = 0;
  for (const bool isHex : {true, false}) {
    std::vector<double> ratios;
    for (int run = 0; run < 3; ++run) {
      test::SimRig rig({.realClock = true, .startTimer = false, .recordCalls = false});
      TForm1 form(rig.lines);
      form.show();
      QApplication::processEvents();
      FixedChooser chooser(isHex ? hex : bin);
      form.SetFileChooser(&chooser);
      ratios.push_back(JobInTheWindowMs(form, isHex, slowest) / (isHex ? HexWaitsMs(1024) : BinWaitsMs(1024)));
    }
    Row(std::string(isHex ? "Flash hex" : "Flash bin") + " 1024 bytes in the Qt window: time / waits (median of 3)",
        Format("%.5f", Percentile(ratios, 0.5)), "<= 1.01");
  }
  Row("Qt window: slowest answer to a queued call during a job", Format("%.1f ms", slowest), "< 1000 ms");
}

// How often the window logic mirrors the listing into its view while a job runs on the real clock:
// at most FormLogic::MirrorsPerSecond, and near it, or the listing would lag behind the job.
void MirrorRate() {
  test::SimRig rig({.realClock = true, .startTimer = false, .recordCalls = false});
  test::ScriptedView view;
  FormLogic logic(rig.lines, view);
  logic.FillInitialLog();
  logic.FormCreate();
  view.file = test::WriteTempFile("ui-bench-mirrors.bin", std::string(200, '\x5A'));
  int whileRunning = 0;
  bool ended = false;
  const double ms = TimeMs([&] {
    logic.FlashBinClick();
    ended = view.RunUntil([&] {
      if (logic.JobRunning()) whileRunning = view.mirrors;
      return !logic.JobRunning();
    });
  });
  Row("window logic: listing mirrors a second, 200 bytes, real clock",
      ended ? Format("%.1f", whileRunning / (ms / 1000)) : std::string("the job did not end"),
      Format("<= %.0f, near it", FormLogic::MirrorsPerSecond));
}

// On the window's own log view, with its font and size.
double MemoCostNs(std::size_t filled) {
  VirtualClock clock;
  SimPlatform platform(clock);
  SerialLines lines(platform);
  TForm1 form(lines);
  form.show();
  QApplication::processEvents();
  return LogWorkPerByteNs(form.Log(), filled, 20000);
}

void MemoCost() {
  const double empty = MemoCostNs(2);
  const double full = MemoCostNs(260);
  Row("log work per byte, window's view: 260 lines / 2 lines",
      Format("%.0f / %.0f ns", full, empty) + Format(" (x%.2f)", full / empty), "ratio near 1");
}

void StartUp(const QString& demo) {
  std::vector<double> ms;
  for (int run = 0; run < 7; ++run) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DRELVAN_DEMO_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(demo, {});
    process.waitForFinished(30000);
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  Row("drelvan-demo from exec to the window shown (median of 7)", Format("%.1f ms", Percentile(ms, 0.5)), "");
}

}  // namespace
}  // namespace drelvan::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  drelvan::DrelvanApplication application(argc, argv);
  using namespace drelvan::bench;
  MemoCost();
  MirrorRate();
  WindowJobs();
  if (argc > 1) StartUp(QString::fromLocal8Bit(argv[1]));
  return 0;
}
