#pragma once

#include <memory>
#include <utility>

#include "backends/LineBackend.h"

namespace drelvan {

// A back end that is a platform and a port on it, and nothing more: the system's serial ports
// and the FT232R on USB.
class PlatformBackend : public LineBackend {
 public:
  PlatformBackend(std::unique_ptr<Platform> platform, PortChoice port)
      : platform_(std::move(platform)), port_(std::move(port)) {}

  Platform& LinePlatform() override { return *platform_; }
  PortChoice Port() const override { return port_; }

 private:
  std::unique_ptr<Platform> platform_;
  PortChoice port_;
};

}  // namespace drelvan
