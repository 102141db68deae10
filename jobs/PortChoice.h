#pragma once

#include <string>
#include <utility>

#include "port/PortMode.h"

namespace drelvan {

// The port a job opens: COMn by number, with the name that messages give it (the window's
// "COM2", or the device path the command line was given).
struct PortChoice {
  PortChoice(int portNumber = 2, std::string name = {}) : number(portNumber), label(std::move(name)) {}

  int number;
  std::string label;

  std::string Name() const { return label.empty() ? ComName(number) : label; }
};

}  // namespace drelvan
