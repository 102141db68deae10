// drelvan: the programmer's window on the machine's own serial ports (COM1, COM2).
#include "port/PosixPlatform.h"
#include "port/SerialLines.h"
#include "ui/DrelvanApplication.h"
#include "ui/TForm1.h"

int main(int argc, char** argv) {
  drelvan::DrelvanApplication application(argc, argv);
  drelvan::PosixPlatform platform;
  drelvan::SerialLines lines(platform);
  drelvan::TForm1 Form1(lines);
  Form1.show();
  application.exec();
  return 0;
}
