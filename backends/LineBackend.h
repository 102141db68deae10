#pragma once

#include <memory>

#include "backends/Backend.h"
#include "links/bitbang/PortChoice.h"
#include "port/Platform.h"

namespace drelvan {

// A back end whose programmer is a set of lines this program moves: the system's serial ports,
// the FT232R, the simulator. Its link is the bit-bang link over its platform and port.
class LineBackend : public Backend {
 public:
  std::unique_ptr<ProgrammerLink> MakeLink(InterruptRequest& interrupt, const LinkOptions& options = {}) override;

  // The platform whose lines the link drives, and the port it opens on it, which also gives the
  // name its messages show: the name the user gave.
  virtual Platform& LinePlatform() = 0;
  virtual PortChoice Port() const = 0;
};

}  // namespace drelvan
