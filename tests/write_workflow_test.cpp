// The write with its erase before and its verify after, as one workflow of the jobs: the steps in
// order, what each tells the front end, and what ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/InterruptedError.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/WriteWorkflow.h"
#include "tests/support/ErrorText.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

// Each report in order, as one word a call.
struct Heard : WriteReport {
  std::vector<std::string> said;
  std::function<void(WriteStep)> onBegin;
  JobObserver* Begins(WriteStep step) override {
    said.push_back(step == WriteStep::Erase ? "erase" : step == WriteStep::Write ? "write" : "verify");
    if (onBegin) onBegin(step);
    return nullptr;
  }
  void Erased() override { said.push_back("erased"); }
  void Written(const FlashResult& result) override {
    said.push_back("written " + std::to_string(result.bytesSent) + "/" + std::to_string(result.bytesWritten));
  }
  void Verified(const VerifyResult& result) override {
    said.push_back("verified " + std::to_string(result.mismatches));
  }
};

// Four bytes of a program, one of them FF, which an erase before spares.
struct Program {
  HexProgram hex = ParseIntelHex(Lines({DataRecord(0x0100, {0x12, 0xFF, 0x34, 0x56}), EndRecord}), "p.hex",
                                 AreaOf(At89s8252, Memory::Code));
  AddressedBytes bytes{{0x0100, 0x12}, {0x0101, 0xFF}, {0x0102, 0x34}, {0x0103, 0x56}};

  WriteRequest Request(bool erase, bool verify) const {
    WriteRequest request;
    request.program = &hex;
    request.bytes = &bytes;
    request.erase = erase;
    request.verify = verify;
    return request;
  }
};

TEST(WriteWorkflow, RunsTheStepsInOrderAndTellsEach) {
  const Program program;
  struct Case {
    bool erase, verify;
    std::vector<std::string> said;
  };
  for (const Case& c : {Case{false, false, {"write", "written 4/4"}},
                        Case{true, false, {"erase", "erased", "write", "written 3/4"}},
                        Case{true, true, {"erase", "erased", "write", "written 3/4", "verify", "verified 0"}}}) {
    SimRig rig;
    rig.chip.LoadCode(std::vector<std::uint8_t>(0x200, 0x00));  // the erase must clear these
    Heard heard;
    RunWriteWorkflow(rig.com2, rig.log, program.Request(c.erase, c.verify), heard);
    EXPECT_EQ(heard.said, c.said);
    EXPECT_EQ(rig.chip.ChipErases(), c.erase ? 1u : 0u);
    EXPECT_EQ(rig.chip.Code()[0x0102], 0x34);
    EXPECT_TRUE(rig.chip.Violations().empty());
  }
}

TEST(WriteWorkflow, WhatEndsItIsTheStepsOwnAndTheEraseIsToldWhateverFollows) {
  const Program program;
  {  // Stopped once Chip Erase is out: the chip is blank, and the front end hears so.
    SimRig rig;
    rig.InterruptAfter(152);  // the last line change of Chip Erase
    Heard heard;
    EXPECT_THROW(RunWriteWorkflow(rig.com2, rig.log, program.Request(true, true), heard), InterruptedError);
    EXPECT_EQ(heard.said, (std::vector<std::string>{"erase", "erased"}));
    EXPECT_EQ(rig.chip.ChipErases(), 1u);
  }
  {  // A byte that does not take: a typed failure with the result, told before it is thrown.
    SimRig rig;
    rig.chip.MakeStuck(0x0102);
    Heard heard;
    try {
      RunWriteWorkflow(rig.com2, rig.log, program.Request(false, true), heard);
      ADD_FAILURE() << "the verify passed";
    } catch (const VerifyFailed& failed) {
      EXPECT_EQ(failed.Result().mismatches, 1u);
      ASSERT_EQ(failed.Result().first.size(), 1u);
      EXPECT_EQ(failed.Result().first[0].address, 0x0102);
    }
    EXPECT_EQ(heard.said.back(), "verified 1");
  }
  {  // A verify stopped says the write was done.
    SimRig rig;
    Heard heard;
    heard.onBegin = [&](WriteStep step) {
      if (step == WriteStep::Verify) rig.com2.Interrupt().Request();
    };
    EXPECT_EQ(ErrorText([&] { RunWriteWorkflow(rig.com2, rig.log, program.Request(false, true), heard); }),
              "the write of all 4 bytes is done; the verify was interrupted after reading 0 of 4 bytes");
    EXPECT_EQ(rig.chip.Code()[0x0103], 0x56);
  }
}

TEST(WriteWorkflow, ARequestTheLinkCannotDoIsRefusedBeforeAnythingMoves) {
  const Program program;
  SimRig rig;
  BitBangLink noMiso(rig.lines, PortChoice(2), /*misoWired=*/false);
  Heard heard;
  EXPECT_EQ(ErrorText([&] { RunWriteWorkflow(noMiso, rig.log, program.Request(true, true), heard); }),
            "COM2: reading the chip back needs its MISO, which this port does not have wired (on a serial port: "
            "to CTS)");
  WriteRequest polled = program.Request(false, false);
  polled.poll = true;
  EXPECT_THROW(RunWriteWorkflow(noMiso, rig.log, polled, heard), DrelvanError);
  WriteRequest eeprom = program.Request(true, false);
  eeprom.target = WriteRequest::Target::Eeprom;
  EXPECT_THROW(RunWriteWorkflow(rig.com2, rig.log, eeprom, heard), DrelvanError);
  EXPECT_TRUE(heard.said.empty());
  EXPECT_TRUE(rig.AllEscapes().empty());
  EXPECT_EQ(rig.chip.ChipErases(), 0u);
}

}  // namespace
}  // namespace drelvan::test
