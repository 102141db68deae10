#pragma once

#include <string>
#include <vector>

#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "port/SerialLines.h"
#include "sim/ChipModel.h"
#include "sim/Clocks.h"
#include "sim/SimPlatform.h"

namespace drelvan::test {

// A simulated bench: COM2 with an AT89S8252 on it, COM1 absent, the virtual clock, and a
// started timer, as the program has it after start-up.
struct SimRig {
  VirtualClock clock;
  SimPlatform platform{clock};
  ChipModel chip;
  SerialLines lines{platform};
  TextLines text;
  ProgressLog log{text};

  SimRig() {
    platform.AddPort("COM1", PortState::Absent);
    platform.AddPort("COM2").device = &chip;
    platform.RecordCalls(true);
    lines.StartTimer();
  }

  VirtualPort& Com2() { return platform.Port("COM2"); }

  // The line changes the platform accepted, in order.
  std::vector<LineChange> AcceptedChanges() const {
    std::vector<LineChange> changes;
    for (const auto& call : platform.Calls()) {
      if (call.kind == PlatformCall::Kind::Escape && call.ok) changes.push_back(call.change);
    }
    return changes;
  }
  std::vector<LineChange> AllEscapes() const {
    std::vector<LineChange> changes;
    for (const auto& call : platform.Calls()) {
      if (call.kind == PlatformCall::Kind::Escape) changes.push_back(call.change);
    }
    return changes;
  }
};

// The 25 line changes ShiftOutByte makes for one byte.
inline std::vector<LineChange> ByteChanges(std::uint8_t value) {
  std::vector<LineChange> changes;
  for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
    changes.push_back((value & mask) ? LineChange::StopBreak : LineChange::StartBreak);
    changes.push_back(LineChange::ClearRts);
    changes.push_back(LineChange::SetRts);
  }
  changes.push_back(LineChange::StartBreak);
  return changes;
}

inline void Append(std::vector<LineChange>& to, const std::vector<LineChange>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// A file in the test's temporary folder.
std::string WriteTempFile(const std::string& name, const std::string& content);

}  // namespace drelvan::test
