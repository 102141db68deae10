// drelvan-demo.exe: the same window on a simulated AT89S8252 on COM2, with no port behind COM1;
// the waits run on the real clock, as they would with hardware. --com1 and --com2 put any other
// port behind a button. A window program has no console, so the simulated chip's record is not
// printed.
#include <windows.h>

#include "ui/WindowPorts.h"
#include "ui/win32/Program.h"
#include "ui/win32/WindowArguments.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
  int exitCode = 0;
  const auto line = drelvan::ReadWindowArguments("drelvan-demo", "unless given: no port behind COM1, sim behind COM2",
                                                 std::nullopt, "sim", &exitCode);
  if (!line) return exitCode;
  drelvan::WindowPorts ports(line->com1, line->com2, *line->chip);
  return drelvan::RunProgram(ports.Ports(), showCommand);
}
