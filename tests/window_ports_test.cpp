// The window's two buttons on the back ends the command line names: --com1 and --com2, the
// probe and the jobs on each button's own back end, the status texts naming the buttons, and the
// simulated chips' record after the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ErrorText.h"
#include "tests/support/ScriptedView.h"
#include "tests/support/TempFiles.h"
#include "ui/FormLogic.h"
#include "ui/WindowPorts.h"
#include "base/ChipTable.h"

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

TEST(WindowPorts, TheCommandLineNamesEachButtonsPortOrKeepsItsDefault) {
  struct Case {
    std::vector<std::string> args;
    ButtonPortName com1, com2;
    bool help;
  };
  const Case cases[] = {
      {{}, std::nullopt, "sim", false},
      {{"--com1", "sim", "--com2", "ftdi-sim"}, "sim", "ftdi-sim", false},
      {{"--com2", "\\\\.\\COM7"}, std::nullopt, "\\\\.\\COM7", false},
      {{"--com1", "/dev/ttyUSB0"}, "/dev/ttyUSB0", "sim", false},
      {{"--help"}, std::nullopt, "sim", true},
      {{"--com1", "sim", "--"}, "sim", "sim", false},
  };
  for (const Case& c : cases) {
    const WindowCommandLine line = ParseWindowCommandLine(c.args, std::nullopt, "sim");
    EXPECT_EQ(line.com1, c.com1);
    EXPECT_EQ(line.com2, c.com2);
    EXPECT_EQ(line.help, c.help);
    EXPECT_FALSE(line.version);
  }
  EXPECT_TRUE(ParseWindowCommandLine({"--version"}, "COM1", "COM2").version);
  // The version drelvan-cli --version says, under the window program's name.
  EXPECT_EQ(WindowVersionText("drelvan-demo"), std::string("drelvan-demo ") + DRELVAN_VERSION);
  const std::string names = "COM1..COM9, a device path, sim, ftdi, ftdi:SERIAL, ftdi-sim or bridge:PORT";
  const std::pair<std::vector<std::string>, std::string> faults[] = {
      {{"--com2", "LPT1"}, "--com2 takes " + names + ", not 'LPT1'"},
      {{"--com1", ""}, "--com1 takes " + names + ", not ''"},
      {{"--com1"}, "--com1 needs a PORT"},
      {{"--port", "sim"}, "unknown option '--port' (see --help)"},
      // A second port would silently win over the first.
      {{"--com1", "COM2", "--com1", "ftdi:A9X1"}, "--com1 is given twice"},
      {{"--help", "-h"}, "-h is given twice"},
      {{"--version", "--version"}, "--version is given twice"},
      // After "--" nothing is an option, and the window takes no file.
      {{"--", "--com1", "sim"}, "the window takes no file or other word: '--com1' after --"},
      {{"blink.hex"}, "unknown option 'blink.hex' (see --help)"},
  };
  for (const auto& [args, error] : faults) {
    EXPECT_EQ(ErrorText([&] { ParseWindowCommandLine(args, "COM1", "COM2"); }), error);
    EXPECT_THROW(ParseWindowCommandLine(args, "COM1", "COM2"), WindowUsageError);
  }
  EXPECT_NE(WindowUsageText("drelvan", "COM1 and COM2 unless given").find("--com2 PORT"), std::string::npos);
}

// The window logic on the ports the names give, as the programs build it.
struct Window {
  WindowPorts ports;
  ScriptedView view;
  FormLogic logic{ports.Ports(), view};

  Window(const ButtonPortName& com1, const ButtonPortName& com2) : ports(com1, com2) {
    logic.FillInitialLog();
    logic.FormCreate();
  }
  void Erase() {
    logic.EraseClick();
    ASSERT_TRUE(view.RunUntil([this] { return !logic.JobRunning(); }));
  }
  std::size_t Erases(int button) const { return ports.BackendOf(button).Chip()->ChipErases(); }
};

TEST(WindowPorts, EachButtonProbesAndRunsItsJobsOnItsOwnBackEnd) {
  Window window("sim", "ftdi-sim");
  EXPECT_EQ(window.logic.PortNumber, 2);  // COM2, the FT232R's, was ready
  EXPECT_EQ(window.logic.Log().ReadLine(1), "");
  window.Erase();
  EXPECT_EQ(window.Erases(2), 1u);
  EXPECT_EQ(window.Erases(1), 0u);
  EXPECT_GT(UsbTransfersIn(window.ports.BackendOf(2).JobTimeNote()), 0);

  window.logic.RadioButtonChecked(1);
  EXPECT_EQ(window.logic.Log().ReadLine(1), "COM1 geöffnet");  // the button's name, not the port's
  window.Erase();
  EXPECT_EQ(window.Erases(1), 1u);
  EXPECT_EQ(window.Erases(2), 1u);
  EXPECT_TRUE(window.view.reports.empty());
  EXPECT_EQ(window.ports.ChipSummary(),
            (std::vector<std::string>{
                "simulated chip on COM1: 0 code bytes written, 1 chip erases, 0 bytes not FF, 0 timing violations",
                "simulated chip on COM2: 0 code bytes written, 1 chip erases, 0 bytes not FF, 0 timing violations"}));
}

TEST(WindowPorts, AButtonWithNoPortIsNeverReadyAndHasNoChip) {
  // The demo's default: nothing behind COM1, the simulated chip behind COM2.
  Window window(std::nullopt, "sim");
  window.logic.RadioButtonChecked(1);
  EXPECT_EQ(window.logic.Log().ReadLine(1), "COM1 nicht bereit");
  EXPECT_EQ(window.logic.PortNumber, 2);
  window.Erase();
  EXPECT_EQ(window.Erases(2), 1u);
  EXPECT_EQ(window.ports.ChipSummary(),
            std::vector<std::string>{
                "simulated chip: 0 code bytes written, 1 chip erases, 0 bytes not FF, 0 timing violations"});

  // Both probed and failed: COM2 first, then COM1, whose status text shows.
  Window nowhere(std::nullopt, std::nullopt);
  EXPECT_EQ(nowhere.logic.Log().ReadLine(1), "COM1 nicht bereit");
  EXPECT_TRUE(nowhere.ports.ChipSummary().empty());
}

TEST(WindowPorts, AnEndFromOutsideStopsTheJobOnTheButtonsOwnBackEnd) {
  // COM1's chip on the real clock, so the job is still running when the end comes.
  Window window("sim", "ftdi-sim");
  window.logic.RadioButtonChecked(1);
  window.view.file = WriteTempFile("end.bin", std::string(48, '\x44'));
  window.logic.FlashBinClick();
  bool endAsked = false;
  ASSERT_TRUE(window.view.RunUntil([&] {
    if (!endAsked && window.view.mirrors > 0) endAsked = !window.logic.EndRequested();
    return !window.logic.JobRunning();
  }));
  ASSERT_TRUE(endAsked);
  EXPECT_TRUE(window.view.reports.empty());
  EXPECT_EQ(window.view.events.back(), "close");
  const std::size_t written = window.ports.BackendOf(1).Chip()->CodeBytesWritten();
  EXPECT_GE(written, 1u);
  EXPECT_LT(written, 48u);  // stopped, not run to its end
  EXPECT_EQ(window.ports.BackendOf(2).Chip()->CodeBytesWritten(), 0u);
}

// --chip NAME: both buttons' back ends hold that chip and their links are made for it, so the
// window's jobs take its sizes, instructions and waits; the window cannot find the chip itself.
TEST(WindowPorts, TheChipNamedIsTheOneBothButtonsAreMadeFor) {
  EXPECT_EQ(ParseWindowCommandLine({}, std::nullopt, "sim").chip, &At89s8252);
  EXPECT_EQ(ParseWindowCommandLine({"--chip", "89s52", "--com1", "sim"}, std::nullopt, "sim").chip, &At89s52);
  EXPECT_EQ(ParseWindowCommandLine({"--chip", "89S53"}, std::nullopt, "sim").chip, &At89s53);
  const std::pair<std::vector<std::string>, std::string> faults[] = {
      {{"--chip"}, "--chip needs a NAME"},
      {{"--chip", "89s9"}, "--chip takes 89s8252, 89s51, 89s52 or 89s53, not '89s9'"},
      {{"--chip", "89s51", "--chip", "89s52"}, "--chip is given twice"},
      {{"--chip", "auto"},
       "--chip auto needs the chip's answers, which the window does not read: name the chip (89s8252, 89s51, "
       "89s52 or 89s53); drelvan-cli --miso cts identify tells which it is"},
  };
  for (const auto& [args, error] : faults) {
    EXPECT_EQ(ErrorText([&] { ParseWindowCommandLine(args, "COM1", "COM2"); }), error);
  }
  EXPECT_NE(WindowUsageText("drelvan", "COM1 and COM2 unless given").find("--chip NAME"), std::string::npos);

  WindowPorts ports("sim", "ftdi-sim", At89s51);
  ScriptedView view;
  FormLogic logic{ports.Ports(), view};
  logic.FillInitialLog();
  logic.FormCreate();
  view.file = WriteTempFile("s51.bin", std::string(5000, '\x44'));
  logic.FlashBinClick();
  ASSERT_TRUE(view.RunUntil([&] { return !logic.JobRunning(); }));
  // The AT89S51's 4 KB: the file is refused whole before a line moves.
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_NE(view.reports[0].find("s51.bin is 5000 bytes; the chip holds 4096"), std::string::npos) << view.reports[0];
  logic.EraseClick();
  ASSERT_TRUE(view.RunUntil([&] { return !logic.JobRunning(); }));
  for (int button = 1; button <= 2; ++button) {
    const ChipModel& chip = *ports.BackendOf(button).Chip();
    EXPECT_EQ(chip.Description().name, std::string("89s51"));
    EXPECT_EQ(chip.Code().size(), 4096u);
  }
  const ChipModel& erased = *ports.BackendOf(2).Chip();
  EXPECT_EQ(erased.ChipErases(), 1u);
  EXPECT_EQ(erased.Frames().back(), (InstructionBytes{0xAC, 0x80, 0x00, 0x00}));  // the AT89S51's Chip Erase
  EXPECT_TRUE(erased.Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
