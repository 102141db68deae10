// The jobs through the window's log with its live repaint, the log's cost in the text view, and
// the demo's start-up, on the offscreen platform unless another is set.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <chrono>

#include "bench/BenchTable.h"
#include "bench/JobBench.h"
#include "sim/SimPlatform.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/MemoLines.h"
#include "ui/qt/TForm1.h"

namespace drelvan::bench {
namespace {

void WindowJobs() {
  const std::string hex = test::WriteTempFile("ui-bench.hex", HexFile1024());
  const std::string bin = test::WriteTempFile("ui-bench.bin", BinFile1024());
  for (const bool isHex : {true, false}) {
    std::vector<double> ratios;
    for (int run = 0; run < 3; ++run) {
      RealClock clock;
      SimPlatform platform(clock);
      ChipModel chip;
      platform.AddPort("COM1", PortState::Absent);
      platform.AddPort("COM2").device = &chip;
      SerialLines lines(platform);
      TForm1 form(lines);
      form.show();
      QApplication::processEvents();
      FixedChooser chooser(isHex ? hex : bin);
      form.SetFileChooser(&chooser);
      const double ms = TimeMs([&] {
        if (isHex) {
          form.FlashHexClick(&form);
        } else {
          form.FlashBinClick(&form);
        }
      });
      ratios.push_back(ms / (isHex ? HexWaitsMs(1024) : BinWaitsMs(1024)));
    }
    Row(std::string(isHex ? "Flash hex" : "Flash bin") + " 1024 bytes in the window, repainting: time / waits",
        Format("%.5f", Percentile(ratios, 0.5)), "<= 1.02");
  }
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
  WindowJobs();
  if (argc > 1) StartUp(QString::fromLocal8Bit(argv[1]));
  return 0;
}
