#pragma once

#include <string>
#include <utility>

#include "port/PortMode.h"

namespace drelvan {

// The port a job opens: COMn by number, and how messages name it: "COM2", or the device path the
// command line was given when that path stands behind the number.
struct PortChoice {
  PortChoice(int portNumber = 2, std::string devicePath = {})
      : number(portNumber), shownPath(std::move(devicePath)) {}

  int number;
  std::string shownPath;  // empty: the port is known by its COM name

  std::string MessageName() const { return shownPath.empty() ? ComName(number) : shownPath; }
};

}  // namespace drelvan
