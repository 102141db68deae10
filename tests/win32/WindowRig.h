#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/SimRig.h"
#include "tests/win32/Pump.h"
#include "ui/win32/TForm1.h"

namespace drelvan::test {

// The simulated bench with the window built on it, ports as the test sets them before the
// window's start-up probe. Error reports are recorded, not shown.
struct WindowRig {
  SimRig rig;
  std::unique_ptr<TForm1> form;
  std::vector<std::string> reports;

  explicit WindowRig(const RigSetup& setup = {}) : rig(WithoutTimer(setup)) {
    form = std::make_unique<TForm1>(rig.lines);
    form->SetErrorReport([this](const std::string& message) { reports.push_back(message); });
  }
  ~WindowRig() {
    form.reset();
    DrainQueue();
  }

  // The start-up probe starts the timer itself.
  static RigSetup WithoutTimer(RigSetup setup) {
    setup.startTimer = false;
    return setup;
  }
};

// The EDIT's text as it stands, split into its lines (CR LF).
std::vector<std::string> ViewRows(HWND edit);

}  // namespace drelvan::test
