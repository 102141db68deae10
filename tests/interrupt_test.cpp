// Jobs asked to stop: where they stop, what they say, and how they let go of the chip.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/InterruptedError.h"
#include "jobs/ByteWriter.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "tests/support/HexRecords.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
enum class Job { Erase, Hex, Bin, Eeprom };

// 40 bytes for each flash job: the hex file as a record of 32 at 0100 (so its 17th byte starts
// a continuation line) and one of 8 at 0120; the image from address 0.
const Bytes Data = Counting(40);

std::string HexFile() {
  return WriteTempFile("stop.hex", Lines({DataRecord(0x0100, Bytes(Data.begin(), Data.begin() + 32)),
                                          DataRecord(0x0120, Bytes(Data.begin() + 32, Data.end())), EndRecord}));
}
std::string BinFile() { return WriteTempFile("stop.bin", std::string(Data.begin(), Data.end())); }

// A chip that takes as long for each write (or the erase) as the job waits for it, so that a
// release that came early shows as "RST dropped during a write cycle".
ChipTiming TimingOfTheJobsWaits(Job job) {
  ChipTiming timing;
  if (job == Job::Erase) timing.chipEraseMs = 100;
  if (job == Job::Hex || job == Job::Eeprom) timing.writeCycleMs = 5;
  if (job == Job::Bin) timing.writeCycleMs = 10;  // the write wait and the bin job's own 5 ms
  return timing;
}

struct StopRun {
  std::string error;  // the InterruptedError's text
  bool otherError = false;
  std::vector<PlatformCall> escapes;
  std::vector<std::string> listing;
};

StopRun RunJob(SimRig& rig, Job job) {
  rig.log.AddLine("before");
  FixedChooser chooser(job == Job::Hex ? HexFile() : BinFile());
  StopRun run;
  try {
    switch (job) {
      case Job::Erase: RunEraseJob(rig.com2); break;
      case Job::Hex: RunFlashHexJob(rig.com2, rig.log, chooser); break;
      case Job::Bin: RunFlashBinJob(rig.com2, rig.log, chooser); break;
      case Job::Eeprom: {
        AddressedBytes bytes;
        for (std::size_t i = 0; i < Data.size(); ++i) bytes.push_back({static_cast<std::uint16_t>(0x0100 + i), Data[i]});
        RunEepromWriteJob(rig.com2, rig.log, bytes, FlashOptions{});
        break;
      }
    }
  } catch (const InterruptedError& error) {
    run.error = error.what();
  } catch (const DrelvanError&) {
    run.otherError = true;
  }
  for (const auto& call : rig.platform.Calls()) {
    if (call.kind == PlatformCall::Kind::Escape) run.escapes.push_back(call);
  }
  run.listing = Listing(rig.log);
  return run;
}

constexpr long Entry = EntryChanges + ChangesPerInstruction;  // up to the end of Programming Enable
constexpr long Byte = ChangesPerInstruction;

TEST(Interrupt, EachJobStopsAfterItsStepAndItsWaitThenReleasesInItsOrder) {
  struct Case {
    const char* what;
    Job job;
    long after;  // line changes before the request (0: requested before the job began)
    std::string message;
    std::size_t written;     // bytes the chip took (the erase job: erases)
    std::string lastListed;  // the listing's last line
    double waitMs;           // between the last step's last change and the release
  };
  const std::string head = Entries("0100 ", Counting(16));
  const Case cases[] = {
      {"erase, before it began", Job::Erase, 0, "interrupted before the chip erase", 0, "before", 0},
      {"erase, in its entry", Job::Erase, 1, "interrupted before the chip erase", 0, "before", 10},
      {"erase, at the end of Programming Enable", Job::Erase, Entry, "interrupted before the chip erase", 0, "before", 10},
      {"erase, in Chip Erase", Job::Erase, Entry + 1, "interrupted after the chip erase", 1, "before", 100},
      {"erase, at its last change", Job::Erase, Entry + Byte, "interrupted after the chip erase", 1, "before", 100},
      {"hex, before it began", Job::Hex, 0, "interrupted after 0 of 40 bytes", 0, "before", 0},
      {"hex, in its entry", Job::Hex, 1, "interrupted after 0 of 40 bytes", 0, "before", 0},
      {"hex, in the first byte", Job::Hex, Entry + 1, "interrupted after 1 of 40 bytes; the last written was at 0100",
       1, "0100  00", 5},
      {"hex, in the 18th byte", Job::Hex, Entry + 17 * Byte + 5,
       "interrupted after 18 of 40 bytes; the last written was at 0111", 18, "      10 11", 5},
      {"hex, at the last change of the last byte", Job::Hex, Entry + 40 * Byte,
       "interrupted after 40 of 40 bytes; the last written was at 0127", 40, Entries("0120 ", Counting(8, 32)), 5},
      {"bin, before it began", Job::Bin, 0, "interrupted after 0 of 40 bytes", 0, "before", 0},
      {"bin, in Programming Enable", Job::Bin, Entry - 1, "interrupted after 0 of 40 bytes", 0, "before", 0},
      {"bin, in the 16th byte", Job::Bin, Entry + 15 * Byte + 10,
       "interrupted after 16 of 40 bytes; the last written was at 000F", 16, Entries("0000 ", Counting(16)), 10},
      {"bin, in the 17th byte", Job::Bin, Entry + 16 * Byte + 1,
       "interrupted after 17 of 40 bytes; the last written was at 0010", 17, "0010  10", 10},
      {"bin, at the last change of the last byte", Job::Bin, Entry + 40 * Byte,
       "interrupted after 40 of 40 bytes; the last written was at 0027", 40, Entries("0020 ", Counting(8, 32)), 10},
      {"eeprom-write, before it began", Job::Eeprom, 0, "interrupted after 0 of 40 bytes", 0, "before", 0},
      {"eeprom-write, in its entry", Job::Eeprom, 1, "interrupted after 0 of 40 bytes", 0, "before", 0},
      {"eeprom-write, in the 18th byte", Job::Eeprom, Entry + 17 * Byte + 5,
       "interrupted after 18 of 40 bytes; the last written was at 0111", 18, Entries("0110 ", Counting(2, 16)), 5},
      {"eeprom-write, at the last change of the last byte", Job::Eeprom, Entry + 40 * Byte,
       "interrupted after 40 of 40 bytes; the last written was at 0127", 40, Entries("0120 ", Counting(8, 32)), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimRig rig;
    rig.chip = ChipModel(TimingOfTheJobsWaits(c.job));
    if (c.after == 0) {
      rig.lines.RequestInterrupt();
    } else {
      rig.InterruptAfter(c.after);  // and again at every later change: more Ctrl-Cs during the release
    }
    const StopRun run = RunJob(rig, c.job);

    EXPECT_FALSE(run.otherError);
    EXPECT_EQ(run.error, c.message);
    if (c.after == 0) {
      EXPECT_TRUE(run.escapes.empty());  // not a line moved
    } else {
      // The step the request fell into went out whole, and nothing after it but the release.
      const long steps = c.job == Job::Erase ? (c.after <= Entry ? Entry : Entry + Byte) : Entry + c.written * Byte;
      ASSERT_EQ(run.escapes.size(), static_cast<std::size_t>(steps + ReleaseChanges));
      std::vector<LineChange> release;
      for (auto call = run.escapes.end() - ReleaseChanges; call != run.escapes.end(); ++call) {
        EXPECT_TRUE(call->ok);
        release.push_back(call->change);
      }
      EXPECT_EQ(release, Changes(c.job == Job::Erase ? "c r 1" : "1 r c"));
      const auto& lastOfStep = run.escapes[run.escapes.size() - ReleaseChanges - 1];
      const auto& firstOfRelease = run.escapes[run.escapes.size() - ReleaseChanges];
      EXPECT_GE(firstOfRelease.ns - lastOfStep.ns, static_cast<std::int64_t>(c.waitMs * 1e6));
    }
    EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
    const bool eeprom = c.job == Job::Eeprom;
    EXPECT_EQ(c.job == Job::Erase ? rig.chip.ChipErases()
                                  : eeprom ? rig.chip.DataBytesWritten() : rig.chip.CodeBytesWritten(),
              c.written);
    for (std::size_t i = 0; c.job != Job::Erase && i < c.written; ++i) {
      const std::size_t at = (c.job == Job::Bin ? 0 : 0x0100) + i;
      EXPECT_EQ(eeprom ? rig.chip.Data()[at] : rig.chip.Code()[at], Data[i]);
    }
    EXPECT_EQ(run.listing.back(), c.lastListed);
    EXPECT_EQ(rig.platform.Calls().back().kind, PlatformCall::Kind::Close);
    EXPECT_EQ(rig.platform.OpenHandles(), 0u);
    EXPECT_EQ(rig.Com2().lines, LineLevels{});
    EXPECT_FALSE(rig.lines.InterruptRequested());  // answered: the next job starts afresh
  }
}

TEST(Interrupt, ARequestWhileNoJobRunsStopsOnlyTheNextJob) {
  SimRig rig;
  rig.lines.RequestInterrupt();
  EXPECT_THROW(RunEraseJob(rig.com2), InterruptedError);
  RunEraseJob(rig.com2);
  EXPECT_EQ(rig.chip.ChipErases(), 1u);
  EXPECT_EQ(rig.AcceptedChanges().size(), static_cast<std::size_t>(Entry + Byte + ReleaseChanges));
}

TEST(Interrupt, ALostLineIsStillAFailureAndNotAnInterrupt) {
  SimRig rig;
  rig.Com2().failAfter = Entry + 3;
  rig.InterruptAfter(Entry + 2);
  const StopRun run = RunJob(rig, Job::Bin);
  EXPECT_TRUE(run.otherError);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(rig.chip.CodeBytesWritten(), 0u);
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);
}

// Calls a function when the job has listed its tenth byte.
class OnTenthByte : public JobObserver {
 public:
  explicit OnTenthByte(std::function<void()> action) : action_(std::move(action)) {}
  void ByteListed(std::size_t done, std::size_t) override {
    if (done == 10) action_();
  }

 private:
  std::function<void()> action_;
};

TEST(Interrupt, ARequestFromAnotherThreadStopsTheJobAtTheNextByteBoundary) {
  // As a window has it: the job runs on a worker, the window's own thread asks it to stop. The
  // worker waits at its tenth byte until the request has been made, so it must stop there.
  SimRig rig;
  FixedChooser chooser(BinFile());
  std::mutex mutex;
  std::condition_variable changed;
  bool tenth = false, requested = false;
  OnTenthByte observer([&] {
    std::unique_lock lock(mutex);
    tenth = true;
    changed.notify_all();
    changed.wait(lock, [&] { return requested; });
  });
  std::thread window([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return tenth; });
    rig.lines.RequestInterrupt();
    requested = true;
    changed.notify_all();
  });
  std::string message;
  try {
    RunFlashBinJob(rig.com2, rig.log, chooser, &observer);
  } catch (const InterruptedError& error) {
    message = error.what();
  }
  window.join();
  EXPECT_EQ(message, "interrupted after 10 of 40 bytes; the last written was at 0009");
  EXPECT_EQ(rig.chip.CodeBytesWritten(), 10u);
  EXPECT_EQ(rig.Com2().lines, LineLevels{});
  EXPECT_EQ(rig.platform.OpenHandles(), 0u);
}

}  // namespace
}  // namespace drelvan::test
