/*
 * Readies the common controls, then keeps the form on the stack for as long as the message loop
 * runs.
 */
#include "ui/win32/Program.h"

#include <windows.h>

#include <commctrl.h>

#include <exception>

#include "base/Utf16.h"
#include "ui/win32/MessageLoop.h"
#include "ui/win32/TForm1.h"

namespace drelvan {

int RunProgram(const FormPorts& ports, int showCommand) {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_STANDARD_CLASSES;
  ::InitCommonControlsEx(&controls);
  try {
    TForm1 Form1(ports);
    Form1.Show(showCommand);
    // The exit code is taken first; then Form1's destructor waits for a job still running.
    return RunMessageLoop(Form1);
  } catch (const std::exception& error) {
    ::MessageBoxW(nullptr, Utf8ToWide(error.what()).c_str(), Utf8ToWide(WindowCaption).c_str(), MB_OK | MB_ICONERROR);
    return 1;
  }
}

}  // namespace drelvan
