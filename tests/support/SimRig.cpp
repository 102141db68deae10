/*
 * Wires the simulated bench from its setup, with the chip on COM2, and gives tests the platform's
 * recorded calls, filtered by kind and in order.
 */
#include "tests/support/SimRig.h"

namespace drelvan::test {

namespace {

SimClock& ChosenClock(SimRig& rig, const RigSetup& setup) {
  return setup.realClock ? static_cast<SimClock&>(rig.realClock) : rig.clock;
}

}  // namespace

// Members are built in declaration order, so both clocks exist before ChosenClock hands one to
// platform; declaring platform ahead of them would break this.
SimRig::SimRig(const RigSetup& setup) : platform(ChosenClock(*this, setup)) {
  platform.AddPort("COM1", setup.com1);
  platform.AddPort("COM2", setup.com2).device = &chip;
  Com2().cts = &chip;  // the fourth wire: MISO on CTS
  platform.RecordCalls(setup.recordCalls);
  if (setup.startTimer) lines.StartTimer();
}

std::vector<LineChange> SimRig::AcceptedChanges() const {
  std::vector<LineChange> changes;
  for (const auto& call : platform.Calls()) {
    if (call.kind == PlatformCall::Kind::Escape && call.ok) changes.push_back(call.change);
  }
  return changes;
}

std::vector<LineChange> SimRig::AllEscapes() const {
  std::vector<LineChange> changes;
  for (const auto& call : platform.Calls()) {
    if (call.kind == PlatformCall::Kind::Escape) changes.push_back(call.change);
  }
  return changes;
}

std::vector<std::string> SimRig::Opened() const {
  std::vector<std::string> opened;
  for (const auto& call : platform.Calls()) {
    if (call.kind == PlatformCall::Kind::Open) opened.push_back(call.text);
  }
  return opened;
}

std::vector<std::string> Listing(const ProgressLog& log) {
  std::vector<std::string> lines;
  // LineCount() leaves out an empty last row, so rows "a" and "" are listed as just "a".
  for (std::size_t i = 0; i < log.LineCount(); ++i) lines.push_back(log.ReadLine(i));
  return lines;
}

}  // namespace drelvan::test
