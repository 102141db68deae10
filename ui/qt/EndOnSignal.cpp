#include "ui/qt/EndOnSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "base/CatchSignals.h"
#include "ui/qt/TForm1.h"

namespace drelvan {

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  // All a handler may do here: one write; the window's thread reads it.
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void EndOnSignal(TForm1& form) {
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &form);
  QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    form.EndSession();
  });
  CatchSignals({SIGTERM, SIGINT, SIGHUP}, OnSignal);
}

}  // namespace drelvan
