#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backends/Backend.h"
#include "base/DrelvanError.h"
#include "base/InterruptRequest.h"
#include "ui/FormLogic.h"

namespace drelvan {

// The port name for one of the window's buttons; nothing: no port behind the button at all.
using ButtonPortName = std::optional<std::string>;

// What the window program's command line asks: --com1 PORT, --com2 PORT (any name the back-end
// registry takes), --chip NAME, --help, --version.
struct WindowCommandLine {
  bool help = false;
  bool version = false;
  ButtonPortName com1;
  ButtonPortName com2;
  // The chip behind both buttons, which each link is made for: its sizes, ways in and waits.
  const ChipDescription* chip = &At89s8252;
};

// A command line the window program cannot take; it says so (stderr on Linux, a message box on
// Windows) and exits WindowUsageExit.
class WindowUsageError : public DrelvanError {
 public:
  using DrelvanError::DrelvanError;
};
inline constexpr int WindowUsageExit = 2;

// The arguments after the program's name; a button that is not given keeps its default.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args, const ButtonPortName& com1,
                                         const ButtonPortName& com2);
// --help's text for the program ("drelvan", "drelvan-demo") and its default ports.
std::string WindowUsageText(const std::string& program, const std::string& defaults);
// --version's text, "drelvan 1.2.0": the version drelvan-cli --version says.
std::string WindowVersionText(const std::string& program);

// The window's two ports: each button's back end and the link its jobs run on.
class WindowPorts {
 public:
  // chip: the chip on both, which each back end's simulated chip is made as and each link for.
  WindowPorts(const ButtonPortName& com1, const ButtonPortName& com2, const ChipDescription& chip = At89s8252);

  FormPorts Ports();
  const Backend& BackendOf(int button) const { return *backends_[button - 1]; }

  // The simulated chips' record after the window has closed, one line each and one for each of
  // their timing violations: "simulated chip: 168 code bytes written, ...", "simulated chip on
  // COM1: ..." when both buttons have one.
  std::vector<std::string> ChipSummary() const;

 private:
  std::unique_ptr<Backend> backends_[2];
  InterruptRequest interrupts_[2];
  std::unique_ptr<ProgrammerLink> links_[2];
};

}  // namespace drelvan
