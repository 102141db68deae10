// drelvan.exe: the programmer's window on the machine's own serial ports, COM1 and COM2, or on
// the ports --com1 and --com2 name.
#include <windows.h>

#include "ui/WindowPorts.h"
#include "ui/win32/Program.h"
#include "ui/win32/WindowArguments.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
  int exitCode = 0;
  const auto line = drelvan::ReadWindowArguments("drelvan", "COM1 and COM2 unless given: \\\\.\\COM1 and \\\\.\\COM2",
                                                 "COM1", "COM2", &exitCode);
  if (!line) return exitCode;
  drelvan::WindowPorts ports(line->com1, line->com2, *line->chip);
  return drelvan::RunProgram(ports.Ports(), showCommand);
}
