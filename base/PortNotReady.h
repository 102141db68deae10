#pragma once

#include <string>
#include <utility>

#include "base/DrelvanError.h"

namespace drelvan {

// A port that a job could not open, or that refused its settings, with the system's reason. Its
// text is the command line's ("COM2 not ready: /dev/ttyS1: Device or resource busy"); the window
// also says it in its status text, in the window's words.
class PortNotReady : public DrelvanError {
 public:
  // A reason that is whole names the port itself and is the text as it stands.
  PortNotReady(std::string port, std::string reason, bool reasonIsWhole = false)
      : DrelvanError(reasonIsWhole ? reason : port + " not ready" + (reason.empty() ? "" : ": " + reason)),
        port_(std::move(port)),
        reason_(std::move(reason)) {}

  // How the job's messages name the port, and the system's words (empty when it gave none).
  const std::string& Port() const { return port_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string port_;
  std::string reason_;
};

}  // namespace drelvan
