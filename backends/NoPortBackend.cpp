#include "backends/NoPortBackend.h"

#include "backends/LineBackend.h"

#include "port/PortMode.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"

namespace drelvan {

namespace {

class NoPortBackend : public LineBackend {
 public:
  NoPortBackend() { platform_.AddPort(ComName(1), PortState::Absent); }

  Platform& LinePlatform() override { return platform_; }
  PortChoice Port() const override { return PortChoice(1); }

 private:
  RealClock clock_;
  SimPlatform platform_{clock_};
};

}  // namespace

std::unique_ptr<Backend> MakeNoPortBackend() { return std::make_unique<NoPortBackend>(); }

}  // namespace drelvan
