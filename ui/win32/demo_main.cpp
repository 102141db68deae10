// drelvan-demo.exe: the same window on virtual ports. COM2 has a simulated AT89S8252 on it, COM1
// is absent; the waits run on the real clock, as they would with hardware. A window program has
// no console, so the simulated chip's record is not printed.
#include <windows.h>

#include "port/SerialLines.h"
#include "sim/ChipModel.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"
#include "ui/win32/Program.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
  drelvan::RealClock clock;
  drelvan::SimPlatform platform(clock);
  drelvan::ChipModel chip;
  platform.AddPort("COM1", drelvan::PortState::Absent);
  platform.AddPort("COM2").device = &chip;
  drelvan::SerialLines lines(platform);
  return drelvan::RunProgram(lines, showCommand);
}
