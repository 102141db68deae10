// drelvan-demo: the same window on virtual ports. COM2 has a simulated AT89S8252 on it, COM1 is
// absent; the waits run on the real clock, as they would with hardware.
#include <QTimer>
#include <cstdio>

#include "port/SerialLines.h"
#include "sim/ChipModel.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/EndOnSignal.h"
#include "ui/qt/TForm1.h"

int main(int argc, char** argv) {
  drelvan::DrelvanApplication application(argc, argv);
  drelvan::RealClock clock;
  drelvan::SimPlatform platform(clock);
  drelvan::ChipModel chip;
  platform.AddPort("COM1", drelvan::PortState::Absent);
  platform.AddPort("COM2").device = &chip;
  drelvan::SerialLines lines(platform);
  drelvan::TForm1 Form1(lines);
  drelvan::EndOnSignal(Form1);
  Form1.show();
  // For the start-up benchmark: leave as soon as the window stands.
  if (qEnvironmentVariableIsSet("DRELVAN_DEMO_QUIT_WHEN_SHOWN")) {
    QTimer::singleShot(0, &application, &QApplication::quit);
  }
  application.exec();

  std::size_t programmed = 0;
  for (const auto byte : chip.Code()) programmed += byte != 0xFF;
  std::printf("drelvan-demo: simulated chip: %zu code bytes written, %zu chip erases, %zu bytes not FF, "
              "%zu timing violations\n",
              chip.CodeBytesWritten(), chip.ChipErases(), programmed, chip.Violations().size());
  for (const auto& violation : chip.Violations()) std::printf("drelvan-demo: %s\n", violation.c_str());
  return 0;
}
