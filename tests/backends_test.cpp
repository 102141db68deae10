// The registry of back ends: which back end a port name makes, how its messages name it, the
// simulated ones' chips, faults and jobs, and the ports each back end's discovery finds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backends/BackendRegistry.h"
#include "links/ftdi/FtdiLink.h"
#include "jobs/EraseJob.h"
#include "port/ftdi/FtdiTransport.h"
#include "port/PortMode.h"
#include "port/PortName.h"
#include "port/SerialLines.h"
#include "tests/support/ErrorText.h"

namespace drelvan::test {
namespace {

TEST(BackendRegistry, EachNameMakesItsBackEndWhichMessagesNameAsGiven) {
  struct Case {
    const char* name;
    PortName::Kind kind;  // how the command line's rules see the same name
    int number;           // the COM port the driver opens on the back end's platform
    bool chip;
    const char* shown = nullptr;  // the name messages show, when not the name itself
  };
  const Case cases[] = {
      {"COM1", PortName::Kind::Com, 1, false},
      {"COM2", PortName::Kind::Com, 2, false},
      {"/nonexistent/ttyX", PortName::Kind::DevicePath, 1, false},
      {"\\\\.\\COM7", PortName::Kind::DevicePath, 1, false},
      {"sim", PortName::Kind::Simulator, 2, true},
      {"ftdi", PortName::Kind::Ftdi, 1, false},
      {"ftdi:A9X1", PortName::Kind::Ftdi, 1, false},
      {"ftdi-sim", PortName::Kind::FtdiSim, 1, true},
      {"bridge:COM5", PortName::Kind::Bridge, 1, false, "COM5"},
      {"bridge:/nonexistent/ttyACM", PortName::Kind::Bridge, 1, false, "/nonexistent/ttyACM"},
  };
  for (const Case& c : cases) {
    // Nothing is opened here: the job opens the port.
    const std::unique_ptr<Backend> backend = MakeBackend(c.name);
    EXPECT_EQ(backend->Port().number, c.number) << c.name;
    EXPECT_EQ(backend->Port().MessageName(), c.shown ? c.shown : c.name);
    EXPECT_EQ(backend->Chip() != nullptr, c.chip) << c.name;
    EXPECT_EQ(backend->UsbTransfers().has_value(), std::string(c.name) == "ftdi-sim") << c.name;
    const auto parsed = ParsePortName(c.name);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->kind, c.kind) << c.name;
  }
}

TEST(BackendRegistry, ANameNoBackEndTakesIsRefusedWithTheNamesThereAre) {
  EXPECT_EQ(PortNamesText(), "COM1..COM9, a device path, sim, ftdi, ftdi:SERIAL, ftdi-sim or bridge:PORT");
  for (const char* name : {"", "LPT1", "COM0", "COM10", "com2", "ftdi:", "simulator", "bridge:"}) {
    EXPECT_EQ(FindBackend(name), nullptr) << name;
    EXPECT_FALSE(ParsePortName(name)) << name;  // the command line's rules agree
    EXPECT_EQ(ErrorText([&] { MakeBackend(name); }),
              "no port '" + std::string(name) + "': a port is " + PortNamesText());
  }
}

TEST(BackendRegistry, ASimulatedBackEndRunsAJobOnItsOwnChipSetUpFirst) {
  for (const char* name : {"sim", "ftdi-sim"}) {
    BackendSettings settings;
    settings.virtualClock = true;
    int setUps = 0;
    settings.setUpChip = [&setUps](ChipModel& chip) {
      ++setUps;
      chip.LoadCode({0x12});
    };
    const std::unique_ptr<Backend> backend = MakeBackend(name, settings);
    EXPECT_EQ(setUps, 1) << name;
    EXPECT_EQ(backend->Chip()->Code()[0], 0x12) << name;
    InterruptRequest interrupt;
    const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt);
    link->StartClock();
    RunEraseJob(*link);
    EXPECT_EQ(backend->Chip()->ChipErases(), 1u) << name;
    EXPECT_EQ(backend->Chip()->Code()[0], 0xFF) << name;
    EXPECT_TRUE(backend->Chip()->Violations().empty()) << name;
    if (backend->UsbTransfers()) {
      EXPECT_GT(*backend->UsbTransfers(), 0) << name;
    }
  }
}

// A crystal's phase is what the back end's waits will take: on the FT232R whole samples, so the
// estimates a front end makes from it are not short.
TEST(BackendRegistry, ACrystalsPhaseComesInTheWaitsTheBackEndTakes) {
  // One back end each, its links made one after the other: the FT232R's rate follows each
  // link's crystal (up to its cap, a phase one sample), and a link without one asks for the
  // usual rate again. The serial path's waits are as long as asked.
  struct Case {
    const char* name;
    std::optional<double> crystalMhz;
    double phaseMs;
    double stepMs;  // the platform's step before its open: what its open will aim at
  };
  const Case cases[] = {
      {"sim", 12.0, 0.0020834, 0},
      {"sim", std::nullopt, 0.01, 0},
      {"ftdi-sim", 12.0, 1e3 / FtdiMostSampleRate, 1e3 / FtdiMostSampleRate},  // 480 000 a second capped
      {"ftdi-sim", 3.0, 0.008334, 0.008334},                                   // 120 000 a second
      {"ftdi-sim", std::nullopt, 0.01, 0.01},
  };
  std::unique_ptr<Backend> backend;
  std::string made;
  for (const Case& c : cases) {
    if (made != c.name) backend = MakeBackend(made = c.name, {});
    InterruptRequest interrupt;
    const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt, {.crystalMhz = c.crystalMhz});
    EXPECT_NEAR(link->Abilities().instructionMs, 75 * c.phaseMs, 75 * 1e-6) << c.name << " " << c.crystalMhz.value_or(0);
    // Only the FT232R's pin stream has a step; the serial lines' waits are as long as asked.
    auto* ftdi = dynamic_cast<FtdiLink*>(link.get());
    EXPECT_EQ(ftdi != nullptr, c.stepMs > 0) << c.name;
    if (ftdi) {
      EXPECT_NEAR(ftdi->Ftdi().Stream().StepMs(), c.stepMs, 1e-9) << c.name << " " << c.crystalMhz.value_or(0);
    }
  }
}

TEST(BackendRegistry, ASimulatedFaultReachesTheJobNamedAsGiven) {
  struct Case {
    const char* name;
    SimFault fault;
    const char* error;
  };
  const Case cases[] = {
      {"sim", {SimFault::Kind::Absent}, "sim not ready: the simulated port does not exist"},
      {"sim", {SimFault::Kind::Busy}, "sim not ready: another program holds the simulated port"},
      {"ftdi-sim", {SimFault::Kind::Absent}, "ftdi-sim not ready"},
  };
  for (const Case& c : cases) {
    BackendSettings settings;
    settings.virtualClock = true;
    settings.fault = c.fault;
    const std::unique_ptr<Backend> backend = MakeBackend(c.name, settings);
    InterruptRequest interrupt;
    const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt);
    link->StartClock();
    const std::string error = ErrorText([&] { RunEraseJob(*link); });
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(backend->Chip()->ChipErases(), 0u) << c.name;
  }
}

#if !defined(_WIN32)
TEST(BackendRegistry, PortsAreEachBackEndsOwnDiscoveryInTheRegistrysOrder) {
  std::vector<std::string> expected;
  for (const SerialPortInfo& port : ListSerialPorts()) expected.push_back(port.port);
  if (HaveLibFtdi()) {
    for (const SerialPortInfo& port : ListFt232rAdapters()) expected.push_back(port.port);
  }
  std::vector<std::string> found;
  for (const SerialPortInfo& port : DiscoverPorts()) found.push_back(port.port);
  EXPECT_EQ(found, expected);
}
#endif

}  // namespace
}  // namespace drelvan::test
