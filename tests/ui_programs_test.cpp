// The window programs as a user starts them: the ports --com1 and --com2 put behind the buttons,
// --help, and a name no back end takes. The window stands on the offscreen platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Command.h"

namespace drelvan::test {
namespace {

CommandRun Window(const char* program, const std::vector<std::string>& args) {
  // The demo leaves as soon as its window stands; the plain window is only ever asked here for
  // what it says before it makes a port.
  return RunCommand("QT_QPA_PLATFORM=offscreen DRELVAN_DEMO_QUIT_WHEN_SHOWN=1 " + CommandLine(program, args));
}

TEST(WindowPrograms, TheDemoStandsOnAnyPortsAndGivesEachChipsRecord) {
  const CommandRun both = Window(DRELVAN_DEMO, {"--com1", "sim", "--com2", "ftdi-sim"});
  EXPECT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(both.out,
            "drelvan-demo: simulated chip on COM1: 0 code bytes written, 0 chip erases, 0 bytes not FF, 0 timing "
            "violations\n"
            "drelvan-demo: simulated chip on COM2: 0 code bytes written, 0 chip erases, 0 bytes not FF, 0 timing "
            "violations\n");
  // As before: the chip on COM2, nothing behind COM1.
  const CommandRun plain = Window(DRELVAN_DEMO, {});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "drelvan-demo: simulated chip: 0 code bytes written, 0 chip erases, 0 bytes not FF, 0 timing violations\n");
}

TEST(WindowPrograms, ABadCommandLineIsSaidOnStderrAndExits2BeforeAnyPort) {
  const std::string names = "COM1..COM9, a device path, sim, ftdi, ftdi:SERIAL, ftdi-sim or bridge:PORT";
  struct Case {
    const char* program;
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {DRELVAN_DEMO, "drelvan-demo", {"--com2", "LPT1"}, "--com2 takes " + names + ", not 'LPT1'"},
      {DRELVAN_WINDOW, "drelvan", {"--com1", "sim", "--com2", "nowhere"}, "--com2 takes " + names + ", not 'nowhere'"},
      {DRELVAN_WINDOW, "drelvan", {"--com1"}, "--com1 needs a PORT"},
      {DRELVAN_WINDOW, "drelvan", {"--port", "sim"}, "unknown option '--port' (see --help)"},
      {DRELVAN_WINDOW, "drelvan", {"--com1", "sim", "--com1", "ftdi-sim"}, "--com1 is given twice"},
      // Qt is given nothing after "--" to take for its own.
      {DRELVAN_DEMO, "drelvan-demo", {"--", "--com1", "sim"}, "the window takes no file or other word: '--com1' after --"},
  };
  for (const Case& c : cases) {
    const CommandRun run = Window(c.program, c.args);
    EXPECT_EQ(run.code, 2) << c.error;
    // Qt may say a word of its own first (a runtime folder it has not got).
    EXPECT_NE(run.err.find(std::string(c.name) + ": " + c.error + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Both come before Qt starts: no display, not even a platform Qt could start on, is needed.
  for (const char* program : {DRELVAN_WINDOW, DRELVAN_DEMO}) {
    const CommandRun help = RunCommand("QT_QPA_PLATFORM=nonesuch " + CommandLine(program, {"--help"}));
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_NE(help.out.find("[--com1 PORT] [--com2 PORT]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find(names), std::string::npos) << help.out;
    const CommandRun version = RunCommand("QT_QPA_PLATFORM=nonesuch " + CommandLine(program, {"--version"}));
    EXPECT_EQ(version.code, 0) << version.err;
    const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
    EXPECT_EQ(version.out, name + " " + DRELVAN_VERSION + "\n");
    const CommandRun bad = RunCommand("QT_QPA_PLATFORM=nonesuch " + CommandLine(program, {"--com1", "LPT1"}));
    EXPECT_EQ(bad.code, 2) << bad.err;
    EXPECT_NE(bad.err.find("--com1 takes " + names + ", not 'LPT1'\n"), std::string::npos) << bad.err;
  }
}

// --chip is the window program's own option, taken out before Qt sees the command line.
TEST(WindowPrograms, TheChipIsTakenBeforeQtAndAutoIsRefused) {
  const CommandRun chip = Window(DRELVAN_DEMO, {"--chip", "89s52"});
  EXPECT_EQ(chip.code, 0) << chip.err;
  EXPECT_EQ(chip.out,
            "drelvan-demo: simulated chip: 0 code bytes written, 0 chip erases, 0 bytes not FF, 0 timing violations\n");
  const std::pair<std::vector<std::string>, std::string> faults[] = {
      {{"--chip", "auto"},
       "--chip auto needs the chip's answers, which the window does not read: name the chip (89s8252, 89s51, "
       "89s52 or 89s53); drelvan-cli --miso cts identify tells which it is"},
      {{"--chip"}, "--chip needs a NAME"},
      {{"--chip", "89s99"}, "--chip takes 89s8252, 89s51, 89s52 or 89s53, not '89s99'"},
  };
  for (const auto& [args, error] : faults) {
    const CommandRun run = RunCommand("QT_QPA_PLATFORM=nonesuch " + CommandLine(DRELVAN_WINDOW, args));
    EXPECT_EQ(run.code, 2) << error;
    EXPECT_NE(run.err.find("drelvan: " + error + "\n"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace drelvan::test
