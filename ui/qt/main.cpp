// drelvan: the programmer's window on the machine's own serial ports (COM1, COM2).
#include <memory>

#include "port/SerialLines.h"
#include "port/SystemPlatform.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/EndOnSignal.h"
#include "ui/qt/TForm1.h"

int main(int argc, char** argv) {
  drelvan::DrelvanApplication application(argc, argv);
  const std::unique_ptr<drelvan::Platform> platform = drelvan::MakeSystemPlatform();
  drelvan::SerialLines lines(*platform);
  drelvan::TForm1 Form1(lines);
  drelvan::EndOnSignal(Form1);
  Form1.show();
  application.exec();
  return 0;
}
