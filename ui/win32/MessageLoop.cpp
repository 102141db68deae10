/*
 * Offers each queued message to the form before normal translation and dispatch.
 */
#include "ui/win32/MessageLoop.h"

#include "ui/win32/TForm1.h"

namespace drelvan {

void DeliverMessage(TForm1& form, MSG& msg) {
  if (form.PreTranslateMessage(msg)) return;
  ::TranslateMessage(&msg);
  ::DispatchMessageW(&msg);
}

int RunMessageLoop(TForm1& form) {
  MSG msg{};
  for (;;) {
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    // GetMessageW returns -1 on failure, which a plain non-zero test would take for a message.
    if (got == -1) return 1;
    DeliverMessage(form, msg);
  }
}

}  // namespace drelvan
