// drelvan-cli check on the bridge: the firmware on an emulated board, each wiring fault between
// its pins and the chip. What it says must be what docs/wiring.md's Troubleshooting table says
// for the bridge, and the chip's EEPROM must be as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bridge/EmulatedBoard.h"
#include "tests/support/Command.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Case {
  const char* fault;
  int code;
  std::vector<std::string> says;
};

const std::vector<std::string> FfGroup{"every answer read FF", "  1. the crystal not running", "  2. RST not reaching",
                                       "  3. MISO not connected to D12", "  4. SCK or MOSI open",
                                       "  5. SCK and MOSI swapped"};

void CheckEveryFault(const std::string& eeprom, const std::vector<Case>& table) {
  static int runs = 0;
  for (const Case& c : table) {
    const std::string name = "board-check" + std::to_string(++runs);
    const std::string out = TempFolder() + "/" + name + ".ee";
    std::vector<std::string> options{"--eeprom-in", WriteTempFile(name + ".in", eeprom), "--eeprom-out", out};
    if (c.fault[0]) options.insert(options.end(), {"--wiring-fault", c.fault});
    EmulatedBoard board(options);
    ASSERT_TRUE(board.Running()) << c.fault;
    const CommandRun run = RunCommand(CommandLine(DRELVAN_CLI, {"--port", board.Port(), "check"}));
    const std::string account = board.Stop();
    const std::string label = std::string(c.fault[0] ? c.fault : "(sound)") + "\n" + run.out + run.err;
    EXPECT_EQ(run.code, c.code) << label;
    for (const std::string& line : c.says) EXPECT_TRUE(Has(run.out, line)) << "no '" << line << "': " << label;
    EXPECT_EQ(ReadAll(out), eeprom) << label;
    EXPECT_EQ(Figure(account, "code-writes"), 0) << label;
  }
}

// A blank chip reads FF as no chip answering does, which tells nothing of the probe's byte: check
// writes nothing and says what --yes would do (on the bridge even that cannot prove a blank chip:
// the board polls its writes itself).
TEST(BridgeCheck, OnABlankChipEveryFaultIsNamedAndNothingIsProvenOrChanged) {
  CheckEveryFault(std::string(2048, '\xFF'),
                  {
                      {"", 1, {"a blank chip reads so", "  3. MISO not connected to D12", "check --yes rewrites EEPROM byte 07FF"}},
                      {"no-supply", 1, {"every answer read 00", "  1. no supply on the chip", "check --yes writes FF into"}},
                      {"no-crystal", 1, FfGroup},
                      {"open:RST", 1, FfGroup},
                      {"open:SCK", 1, FfGroup},
                      {"open:MOSI", 1, FfGroup},
                      {"open:MISO", 1, FfGroup},
                      {"swapped", 1, FfGroup},
                      {"inverted-miso", 1, {"every answer read 00", "  2. a blank chip read through an inverting stage"}},
                      {"running", 1, {"the answers change from read to read"}},
                  });
}

// A chip whose byte holds data answers what no fault makes: the loop is proven, an inverted
// MISO is seen and the byte put back.
TEST(BridgeCheck, OnAUsedChipTheLoopIsProvenAndAnInvertedMisoIsSeenAndPutRight) {
  std::string eeprom(2048, '\0');
  for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<char>((i * 7 + 3) & 0xFF);  // 07FF: FC
  CheckEveryFault(eeprom, {
                              {"", 0, {"EEPROM byte 07FF read 4 times: FC FC FC FC", "the loop is proven"}},
                              {"inverted-miso", 1, {"MISO is inverted", "holds FC again, as before the check"}},
                              {"no-crystal", 1, FfGroup},
                          });
}

}  // namespace
}  // namespace drelvan::test
