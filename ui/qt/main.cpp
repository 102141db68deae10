// drelvan: the programmer's window on the machine's own serial ports (COM1, COM2), or on the
// ports --com1 and --com2 name.
#include "ui/WindowPorts.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/EndOnSignal.h"
#include "ui/qt/TForm1.h"
#include "ui/qt/WindowArguments.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  const auto line = drelvan::TakeWindowArguments(argc, argv, "drelvan", "COM1 and COM2 unless given: /dev/ttyS0 and /dev/ttyS1",
                                                 "COM1", "COM2", &exitCode);
  if (!line) return exitCode;
  drelvan::DrelvanApplication application(argc, argv);
  if (!drelvan::NoArgumentsLeft("drelvan")) return drelvan::WindowUsageExit;
  drelvan::WindowPorts ports(line->com1, line->com2, *line->chip);
  drelvan::TForm1 Form1(ports.Ports());
  drelvan::EndOnSignal(Form1);
  Form1.show();
  application.exec();
  return 0;
}
