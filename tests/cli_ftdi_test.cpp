/*
 * Runs the command-line program against a simulated FT232R adapter and judges it by exit code,
 * listing, messages and the files it writes. The listing and chip image of a run on the simulated
 * serial port serve as the reference, and a traced run is held against an untraced one in the same
 * way. Both comparisons flash the same three-record program from a temporary file. A table of bad
 * port names, inversions and simulated faults checks that a refused command line ends with 2 and a
 * failing port with 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/HexRecords.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

CommandRun Cli(const std::vector<std::string>& args) { return RunCommand(CommandLine(DRELVAN_CLI, args)); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// 96 bytes in three records.
std::string Program() {
  // The first two records adjoin (0000-001F and 0020-003F) and the third lies far off at
  // 1F00-1F1F, so a run covers both a continuous stretch and a jump in address.
  return WriteTempFile("ftdi.hex", Lines({DataRecord(0x0000, Counting(32, 1)), DataRecord(0x0020, Counting(32, 90)),
                                          DataRecord(0x1F00, Counting(32, 200)), EndRecord}));
}

TEST(CliFtdi, TheSimulatedAdapterFlashesAndVerifiesAsTheSimulatedSerialPortDoes) {
  const std::string program = Program();
  const std::string serialImage = (TempFolder() + "/serial.img");
  const std::string usbImage = (TempFolder() + "/usb.img");
  const CommandRun serial = Cli({"--port", "sim", "--fast", "--miso", "cts", "--verify", "--image-out", serialImage,
                                 "flash-hex", program});
  const CommandRun usb = Cli({"--port", "ftdi-sim", "--miso", "cts", "--verify", "--image-out", usbImage,
                              "--trace", (TempFolder() + "/usb.vcd"), "flash-hex", program});
  ASSERT_EQ(serial.code, 0) << serial.err;
  ASSERT_EQ(usb.code, 0) << usb.err;
  EXPECT_EQ(usb.out, serial.out);
  EXPECT_TRUE(Has(usb.err, "0 timing violations, chip holds the file's bytes")) << usb.err;
  // At the rate the open measured (the simulated adapter's nominal clock: exactly the one
  // wanted), and in how many USB transfers.
  EXPECT_TRUE(Has(usb.err, " of samples at 100000 a second (as measured) in ")) << usb.err;
  EXPECT_EQ(ReadAll(usbImage), ReadAll(serialImage));
  EXPECT_TRUE(Has(ReadAll((TempFolder() + "/usb.vcd")), "$var")) ;

  // Every pin through an inverting level shifter, on both sides of the simulated wiring.
  const CommandRun inverted = Cli({"--port", "ftdi-sim", "--miso", "cts", "--invert", "DTR,RTS,TXD,CTS", "--verify",
                                   "--quiet", "flash-hex", program});
  // CTS carries MISO here, so with --verify a zero exit needs the answers inverted back as well as
  // the three output lines.
  EXPECT_EQ(inverted.code, 0) << inverted.err;
}

// Tracing watches the stream; it must not change how the stream goes out (its transfers, which
// bytes are polled, when the listing shows a byte).
TEST(CliFtdi, ATracedRunGoesOutAsAnUntracedOne) {
  const std::string program = Program();
  const std::vector<std::string> args = {"--port", "ftdi-sim", "--miso", "cts", "--poll", "flash-hex", program};
  std::vector<std::string> traced = {"--trace", TempFolder() + "/traced.vcd"};
  // The trace option goes in front because args ends with the job and its file.
  traced.insert(traced.end(), args.begin(), args.end());
  const CommandRun plain = Cli(args);
  const CommandRun watched = Cli(traced);
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(watched.code, 0) << watched.err;
  EXPECT_EQ(watched.out, plain.out);
  EXPECT_EQ(watched.err, plain.err);
}

TEST(CliFtdi, PortNamesAndInversionAreCheckedBeforeAnythingMoves) {
  struct Case { std::vector<std::string> args; int code; const char* says; };
  const Case cases[] = {
      {{"--port", "COM2", "--invert", "DTR", "erase"}, 2, "--invert needs an FT232R port"},
      {{"--port", "sim", "--invert", "RTS", "erase"}, 2, "--invert needs an FT232R port"},
      {{"--port", "ftdi-sim", "--invert", "DTR,XYZ", "erase"}, 2, "not 'XYZ'"},
      {{"--port", "ftdi:", "erase"}, 2, "--port takes"},
      {{"--port", "ftdi-sim", "--sim-fault", "busy", "erase"}, 2, "absent, unplug:N (N transfers succeed) or stuck:ADDR"},
      {{"--port", "ftdi-sim", "--sim-fault", "absent", "erase"}, 1, "ftdi-sim not ready: FT232R: could not open it"},
      {{"--port", "ftdi-sim", "--sim-fault", "unplug:2", "erase"}, 1, "ftdi-sim: connection lost (FT232R: could not write"},
  };
  for (const Case& c : cases) {
    const CommandRun run = Cli(c.args);
    // The message prints args[1] and args[2], so a case needs at least three arguments; the
    // shortest here, "ftdi:" with erase, has just three.
    EXPECT_EQ(run.code, c.code) << c.args[1] << " " << c.args[2] << ": " << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
  }
}

}  // namespace
}  // namespace drelvan::test
