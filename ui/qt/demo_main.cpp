// drelvan-demo: the same window on a simulated chip (the AT89S8252 unless --chip names another)
// on COM2, with no port behind COM1;
// the waits run on the real clock, as they would with hardware. --com1 and --com2 put any other
// port behind a button.
#include <QTimer>
#include <cstdio>

#include "ui/WindowPorts.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/EndOnSignal.h"
#include "ui/qt/TForm1.h"
#include "ui/qt/WindowArguments.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  const auto line = drelvan::TakeWindowArguments(argc, argv, "drelvan-demo", "unless given: no port behind COM1, sim behind COM2",
                                                 std::nullopt, "sim", &exitCode);
  if (!line) return exitCode;
  drelvan::DrelvanApplication application(argc, argv);
  if (!drelvan::NoArgumentsLeft("drelvan-demo")) return drelvan::WindowUsageExit;
  drelvan::WindowPorts ports(line->com1, line->com2, *line->chip);
  drelvan::TForm1 Form1(ports.Ports());
  drelvan::EndOnSignal(Form1);
  Form1.show();
  // For the start-up benchmark: leave as soon as the window stands.
  if (qEnvironmentVariableIsSet("DRELVAN_DEMO_QUIT_WHEN_SHOWN")) {
    QTimer::singleShot(0, &application, &QApplication::quit);
  }
  application.exec();

  for (const std::string& summary : ports.ChipSummary()) std::printf("drelvan-demo: %s\n", summary.c_str());
  return 0;
}
