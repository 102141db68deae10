// Adapters that cannot drive a line: refused changes, lost devices and faked breaks, told apart
// by the system's answer, on the simulated platform.
#include <gtest/gtest.h>

#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "tests/support/ErrorText.h"
#include "tests/support/HexRecords.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

TEST(Adapter, ARefusedChangeNamesTheLineAndWhatItDrivesAndALostDeviceStaysConnectionLost) {
  struct Case {
    LineChange refused;
    PortError answer;
    const char* message;
  };
  const Case cases[] = {
      {LineChange::StartBreak, {PortErrorKind::NotSupported, "Invalid argument"},
       "COM2: the adapter refused to start a break, so it cannot drive the chip's data line (Invalid argument)"},
      {LineChange::StopBreak, {PortErrorKind::NotSupported, "Operation not supported"},
       "COM2: the adapter refused to end a break, so it cannot drive the chip's data line (Operation not supported)"},
      {LineChange::SetDtr, {PortErrorKind::NotSupported, "Inappropriate ioctl for device"},
       "COM2: the adapter refused to set DTR, so it cannot drive the chip's reset line (Inappropriate ioctl for device)"},
      {LineChange::ClearRts, {PortErrorKind::NotSupported, "Inappropriate ioctl for device"},
       "COM2: the adapter refused to clear RTS, so it cannot drive the chip's clock line (Inappropriate ioctl for device)"},
      {LineChange::StartBreak, {PortErrorKind::Gone, "Input/output error"}, "COM2: connection lost (Input/output error)"},
      {LineChange::SetDtr, {PortErrorKind::Other, "Bad file descriptor"}, "COM2: connection lost (Bad file descriptor)"},
  };
  for (const Case& c : cases) {
    SimRig rig;
    rig.Com2().refused = c.refused;
    rig.Com2().refusal = c.answer;
    EXPECT_EQ(ErrorText([&] { RunEraseJob(rig.com2); }), c.message);
    // Still the end of the instruction, the release in the erase job's order, the port closed.
    const auto escapes = rig.AllEscapes();
    ASSERT_GE(escapes.size(), 3u);
    EXPECT_EQ(std::vector<LineChange>(escapes.end() - 3, escapes.end()), Changes("c r 1")) << c.message;
    EXPECT_EQ(rig.chip.ChipErases(), 0u) << c.message;
    EXPECT_EQ(rig.platform.OpenHandles(), 0u) << c.message;
  }
}

TEST(Adapter, OnlyTheFirstFailureIsKeptAndEveryOneIsCounted) {
  SimRig rig;
  rig.Com2().refused = LineChange::StartBreak;
  rig.Com2().refusal = {PortErrorKind::NotSupported, "Invalid argument"};
  rig.Com2().failAfter = 3;  // calls, the refused one among them
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  EXPECT_TRUE(rig.lines.SetDtr(true));
  EXPECT_FALSE(rig.lines.SetBreak(true));
  EXPECT_TRUE(rig.lines.SetRts(true));
  EXPECT_FALSE(rig.lines.SetRts(false));  // unplugged from here on
  ASSERT_TRUE(rig.lines.FirstLineFailure());
  EXPECT_EQ(rig.lines.FirstLineFailure()->cause, LineFailure::Cause::Refused);
  EXPECT_EQ(rig.lines.FirstLineFailure()->change, LineChange::StartBreak);
  EXPECT_EQ(rig.lines.FirstLineFailure()->reason, "COM2: Invalid argument");
  EXPECT_EQ(rig.lines.FailedLineOperations(), 2);
  EXPECT_FALSE(rig.lines.Stalled());
  rig.lines.ClosePort();
  ASSERT_TRUE(rig.lines.OpenPort("COM2:9600,N,8,1"));
  EXPECT_FALSE(rig.lines.FirstLineFailure());
}

// A CH340 without a break register fakes a break with a NUL byte at its lowest rate and keeps
// the break's end waiting until the byte is out: about 196 ms.
TEST(Adapter, AFakedBreakStopsTheJobBeforeItsFirstInstructionIsComplete) {
  const std::string bin = WriteTempFile("slow.bin", std::string(4, '\x55'));
  const std::string hex = WriteTempFile("slow.hex", Lines({DataRecord(0, {1, 2}), EndRecord}));
  struct Case {
    const char* job;
    LineChange slow;
    const char* told;
  };
  for (const Case c : {Case{"erase", LineChange::StopBreak, "end a break"},
                       Case{"flash-hex", LineChange::StopBreak, "end a break"},
                       Case{"flash-bin", LineChange::StartBreak, "start a break"}}) {
    SimRig rig;
    rig.Com2().slowChange = c.slow;
    rig.Com2().slowNs = 196'000'000;
    const std::string job = c.job;
    FixedChooser chooser(job == "flash-bin" ? bin : hex);
    const std::string error = ErrorText([&] {
      if (job == "erase") RunEraseJob(rig.com2);
      if (job == "flash-hex") RunFlashHexJob(rig.com2, rig.log, chooser);
      if (job == "flash-bin") RunFlashBinJob(rig.com2, rig.log, chooser);
    });
    EXPECT_EQ(error, std::string("COM2: the adapter took 196 ms to ") + c.told +
                         ", far longer than any wait of a job: it fakes its breaks and cannot drive the chip's data line")
        << job;
    EXPECT_TRUE(rig.chip.Frames().empty()) << job << ": an instruction went out whole";
    EXPECT_LT(rig.AllEscapes().size(), static_cast<std::size_t>(EntryChanges + ChangesPerByte)) << job;
    EXPECT_EQ(rig.chip.CodeBytesWritten(), 0u) << job;
    EXPECT_EQ(rig.Com2().lines, LineLevels{}) << job;
    EXPECT_EQ(rig.platform.OpenHandles(), 0u) << job;
  }
}

TEST(Adapter, ASlowButSteadyAdapterIsNotTakenForAFakedBreak) {
  SimRig rig;
  rig.Com2().changeNs = 1'000'000;  // 1 ms a change, as a slow USB adapter
  rig.Com2().slowChange = LineChange::StopBreak;
  rig.Com2().slowNs = 100'000'000;  // as long as the longest wait, no longer
  RunEraseJob(rig.com2);
  EXPECT_EQ(rig.chip.ChipErases(), 1u);
  EXPECT_TRUE(rig.chip.Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
