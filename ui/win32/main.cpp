// drelvan.exe: the programmer's window on the machine's own serial ports, COM1 and COM2.
#include <windows.h>

#include "port/SerialLines.h"
#include "port/Win32Platform.h"
#include "ui/win32/Program.h"
#include "ui/win32/SystemPorts.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
  drelvan::Win32Platform platform(&drelvan::SystemPortPath);
  drelvan::SerialLines lines(platform);
  return drelvan::RunProgram(lines, showCommand);
}
