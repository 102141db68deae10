#pragma once

#include <windows.h>

namespace drelvan {

class TForm1;

// Hands one message to the window first (held input, dialog keys), then dispatches the rest.
void DeliverMessage(TForm1& form, MSG& msg);
// Runs until WM_QUIT and returns its exit code.
int RunMessageLoop(TForm1& form);

}  // namespace drelvan
