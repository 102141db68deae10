// The wiring check on the chips without EEPROM, driven through the registry's simulated back
// ends as the command line makes them: the AT89S51/52 by Programming Enable's answer and the
// signature, the AT89S53 by reading alone or, with --yes, the probe on a code byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends/BackendRegistry.h"
#include "base/ChipTable.h"
#include "jobs/CheckJob.h"

namespace drelvan::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Checked {
  CheckResult result;
  std::string said;
  std::vector<std::uint8_t> codeBefore, codeAfter;
};

Checked RunCheck(const std::string& port, const ChipDescription& chip, const std::string& fault, bool yes,
                 bool used = false) {
  BackendSettings settings;
  settings.chip = &chip;
  if (port == "sim") settings.options["--fast"] = {""};
  if (!fault.empty()) settings.options["--sim-fault"] = {fault};
  std::vector<std::uint8_t> code(chip.codeSize, 0xFF);
  if (used) {
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 13 + 5);
  }
  settings.setUpChip = [&code](ChipModel& model) { model.LoadCode(code); };
  const std::unique_ptr<Backend> backend = MakeBackend(port, settings);
  InterruptRequest interrupt;
  LinkOptions options;
  options.misoWired = true;
  options.chip = &chip;
  const std::unique_ptr<ProgrammerLink> link = backend->MakeLink(interrupt, options);
  link->StartClock();
  CheckSettings check;
  check.input.openReadsHigh = port != "sim";
  check.yes = yes;
  Checked checked;
  checked.codeBefore = code;
  checked.result = RunCheckJob(*link, check, [&checked](const std::string& line) { checked.said += line + "\n"; });
  checked.codeAfter = backend->Chip()->Code();
  return checked;
}

// What the table says for the AT89S51/52: the answers, never a write.
TEST(CheckJob, TheAt89s51And52AreProvenByTheirAnswersAndEachFaultNamed) {
  struct Case {
    const char* fault;
    bool proven;
    const char* serial;  // a line on the serial path
    const char* ftdi;    // and on the FT232R
  };
  const std::vector<Case> table{
      {"", true, "signature 1E 5", "signature 1E 5"},
      {"no-supply", false, "  2. no supply on the chip", "  1. no supply on the chip"},
      {"no-crystal", false, "every answer read FF", "  3. MISO not connected to CTS"},
      {"open:RST", false, "every answer read FF", "every answer read FF"},
      {"open:SCK", false, "every answer read FF", "every answer read FF"},
      {"open:MOSI", false, "every answer read FF", "every answer read FF"},
      {"open:MISO", false, "  1. MISO not reaching CTS", "  3. MISO not connected to CTS"},
      {"swapped", false, "every answer read FF", "every answer read FF"},
      {"inverted-miso", false, "MISO is inverted", "MISO is inverted"},
      {"running", false, "the answers change from read to read", "the answers change from read to read"},
  };
  for (const ChipDescription* chip : {&At89s51, &At89s52}) {
    for (const char* port : {"sim", "ftdi-sim"}) {
      for (const Case& c : table) {
        const Checked checked = RunCheck(port, *chip, c.fault, false, true);
        const std::string label = std::string(chip->name) + " " + port + " " + c.fault + "\n" + checked.said;
        EXPECT_EQ(checked.result.proven, c.proven) << label;
        EXPECT_TRUE(Has(checked.said, std::string(port) == "sim" ? c.serial : c.ftdi)) << label;
        EXPECT_EQ(checked.codeAfter, checked.codeBefore) << label;
      }
    }
  }
}

// The AT89S53 is read, never written, unless --yes lets the probe rewrite its last code byte,
// which it then leaves as it found it, an inverted MISO included.
TEST(CheckJob, TheAt89s53IsReadOnlyUnlessYesAndThenLeftAsItWas) {
  for (const char* port : {"sim", "ftdi-sim"}) {
    const Checked read = RunCheck(port, At89s53, "", false, true);
    EXPECT_FALSE(read.result.proven) << read.said;
    EXPECT_TRUE(Has(read.said, "the chip answers with data")) << read.said;
    EXPECT_TRUE(Has(read.said, "check --yes rewrites code byte 2FFF")) << read.said;
    EXPECT_EQ(read.codeAfter, read.codeBefore);

    const Checked blank = RunCheck(port, At89s53, "no-crystal", false);
    EXPECT_TRUE(Has(blank.said, "a blank chip reads so")) << blank.said;

    for (const bool used : {false, true}) {
      const Checked probed = RunCheck(port, At89s53, "", true, used);
      EXPECT_TRUE(probed.result.proven) << probed.said;
      EXPECT_TRUE(Has(probed.said, "writing code byte 2FFF with")) << probed.said;
      EXPECT_EQ(probed.codeAfter, probed.codeBefore) << probed.said;
      const Checked inverted = RunCheck(port, At89s53, "inverted-miso", true, used);
      EXPECT_TRUE(inverted.result.inverted) << inverted.said;
      EXPECT_EQ(inverted.codeAfter, inverted.codeBefore) << inverted.said;
    }
  }
}

}  // namespace
}  // namespace drelvan::test
