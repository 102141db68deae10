// The registry of back ends: which back end a port name makes, how its messages name it, the
// simulated ones' chips, faults and jobs, and the ports each back end's discovery finds.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backends/BackendRegistry.h"
#include "backends/LineBackend.h"
#include "links/ftdi/FtdiLink.h"
#include "jobs/EraseJob.h"
#include "port/ftdi/FtdiTransport.h"
#include "port/PortMode.h"
#include "port/SerialLines.h"
#include "tests/support/ErrorText.h"

namespace drelvan::test {
namespace {

// The USB transfers a simulated FT232R's note on the job's time counts ("... in 12 USB
// transfers"); -1 for a note without them.
long UsbTransfersIn(const std::string& note) {
  const std::size_t end = note.rfind(" USB transfers");
  if (end == std::string::npos || end == 0) return -1;
  const std::size_t start = note.rfind(' ', end - 1) + 1;
  return std::stol(note.substr(start, end - start));
}

TEST(BackendRegistry, EachNameMakesItsBackEndWhichMessagesNameAsGiven) {
  struct Case {
    const char* name;
    const char* entry;  // the entry that takes it, by its names
    int number;         // the COM port the driver opens on the back end's platform; 0: no lines here
    bool chip;
    const char* shown = nullptr;  // the name messages show, when not the name itself
  };
  const Case cases[] = {
      {"COM1", "COM1..COM9", 1, false},
      {"COM2", "COM1..COM9", 2, false},
      {"/nonexistent/ttyX", "a device path", 1, false},
      {"\\\\.\\COM7", "a device path", 1, false},
      {"sim", "sim", 2, true},
      // The FT232R's link drives its pin stream, no COM port.
      {"ftdi", "ftdi, ftdi:SERIAL", 0, false},
      {"ftdi:A9X1", "ftdi, ftdi:SERIAL", 0, false},
      {"ftdi-sim", "ftdi-sim", 0, true},
      {"bridge:COM5", "bridge:PORT", 0, false, "COM5"},
      {"bridge:/nonexistent/ttyACM", "bridge:PORT", 0, false, "/nonexistent/ttyACM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BackendEntry* entry = FindBackend(c.name);
    ASSERT_TRUE(entry);
    EXPECT_EQ(std::string(entry->names), c.entry);
    // Nothing is opened here: the job opens the port.
    const std::unique_ptr<Backend> backend = MakeBackend(c.name);
    auto* const lines = dynamic_cast<LineBackend*>(backend.get());
    EXPECT_EQ(lines != nullptr, c.number != 0);
    if (lines) {
      EXPECT_EQ(lines->Port().number, c.number);
      EXPECT_EQ(lines->Port().MessageName(), c.shown ? c.shown : c.name);
    }
    InterruptRequest interrupt;
    EXPECT_EQ(backend->MakeLink(interrupt)->Name(), c.shown ? c.shown : c.name);
    EXPECT_EQ(backend->Chip() != nullptr, c.chip);
    EXPECT_EQ(UsbTransfersIn(backend->JobTimeNote()), std::string(c.name) == "ftdi-sim" ? 0 : -1);
    EXPECT_TRUE(backend->SummaryLines().empty());  // nothing measured before an open
  }
}

TEST(BackendRegistry, ANameNoBackEndTakesIsRefusedWithTheNamesThereAre) {
  EXPECT_EQ(PortNamesText(), "COM1..COM9, a device path, sim, ftdi, ftdi:SERIAL, ftdi-sim or bridge:PORT");
  for (const char* name : {"", "LPT1", "COM0", "COM10", "com2", "ftdi:", "simulator", "bridge:", "bridge:sim"}) {
    EXPECT_EQ(FindBackend(name), nullptr) << name;
    EXPECT_EQ(ErrorText([&] { MakeBackend(name); }),
              "no port '" + std::string(name) + "': a port is " + PortNamesText());
  }
}

// Each back-end option is taken by the entries that list it, and any other port's entry refuses
// it in words of its own or the option's.
TEST(BackendRegistry, AnEntryTakesItsOwnOptionsAndRefusesTheOthers) {
  struct Case {
    const char* port;
    BackendOptionValues options;
    const char* refused;  // null: taken
  };
  const Case cases[] = {
      {"ftdi", {{"--invert", {"DTR"}}}, nullptr},
      {"ftdi-sim", {{"--invert", {"DTR"}}, {"--sim-fault", {"absent", "stuck:13"}}}, nullptr},
      {"sim", {{"--fast", {""}}, {"--sim-line-us", {"125"}}, {"--sim-fault", {"busy"}}}, nullptr},
      {"bridge:COM5", {{"--baud", {"57600"}}}, nullptr},
      {"COM2", {{"--invert", {"DTR"}}}, "--invert needs an FT232R port (ftdi, ftdi:SERIAL or ftdi-sim)"},
      {"sim", {{"--baud", {"57600"}}}, "--baud needs a bridge port (bridge:PORT)"},
      {"COM2", {{"--fast", {""}}}, "--fast needs --port sim"},
      {"ftdi-sim", {{"--fast", {""}}}, "--fast needs --port sim: the time of ftdi-sim is its samples"},
      {"ftdi-sim", {{"--sim-line-us", {"5"}}}, "--sim-line-us needs --port sim: the FT232R's lines"},
      {"ftdi-sim", {{"--sim-fault", {"busy"}}}, "with --port ftdi-sim, --sim-fault takes absent"},
      {"ftdi", {{"--sim-fault", {"stuck:13"}}}, "--sim-fault stuck:ADDR needs --port sim or ftdi-sim"},
      {"ftdi", {{"--sim-fault", {"stuck:13", "absent"}}}, "--sim-fault needs --port sim"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> refused = RefusedOption(*FindBackend(c.port), c.options);
    ASSERT_EQ(refused.has_value(), c.refused != nullptr) << c.port << ": " << refused.value_or("");
    if (refused) {
      EXPECT_EQ(refused->rfind(c.refused, 0), 0u) << *refused;
    }
  }
  EXPECT_EQ(SimulatedChipPortsText(), "sim or ftdi-sim");
}

TEST(BackendRegistry, ASimulatedBackEndRunsAJobOnItsOwnChipSetUpFirst) {
  for (const char* name : {"sim", "ftdi-sim"}) {
    BackendSettings settings;
    if (std::string(name) == "sim") settings.options["--fast"] = {""};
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
    if (std::string(name) == "ftdi-sim") {
      EXPECT_GT(UsbTransfersIn(backend->JobTimeNote()), 0) << backend->JobTimeNote();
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
    const char* fault;
    const char* error;
  };
  const Case cases[] = {
      {"sim", "absent", "sim not ready: the simulated port does not exist"},
      {"sim", "busy", "sim not ready: another program holds the simulated port"},
      {"ftdi-sim", "absent", "ftdi-sim not ready"},
  };
  for (const Case& c : cases) {
    BackendSettings settings;
    if (std::string(c.name) == "sim") settings.options["--fast"] = {""};
    settings.options["--sim-fault"] = {c.fault};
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
