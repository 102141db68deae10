// Which chip is on the end: Programming Enable's answer on the pin links, the identify job's two
// resets, and the check every job on a named AT89S51/52 makes before it writes, each on the
// simulated chips of the family, over the serial lines and the FT232R's pin stream.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ChipTable.h"
#include "jobs/ByteWriter.h"
#include "jobs/EepromJobs.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/IdentifyJob.h"
#include "jobs/IdentifyText.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

enum class Via { Serial, Ftdi };
const char* Name(Via via) { return via == Via::Serial ? "serial" : "ftdi"; }

// A simulated chip of one kind on the end of a link made for another, with MISO or without.
class Bench {
 public:
  Bench(Via via, const ChipDescription& onTheEnd, const ChipDescription& linkFor, bool miso = true) {
    if (via == Via::Serial) {
      serial_ = std::make_unique<SimRig>();
      serial_->chip = ChipModel(onTheEnd);
      link_ = std::make_unique<BitBangLink>(serial_->lines, PortChoice(2), miso, BitPhaseMs, linkFor);
    } else {
      usb_ = std::make_unique<FtdiRig>();
      usb_->chip = ChipModel(onTheEnd);
      link_ = std::make_unique<FtdiLink>(usb_->pins, PortChoice(2), miso, BitPhaseMs, false, linkFor);
    }
  }

  ProgrammerLink& Link() { return *link_; }
  ChipModel& Chip() { return serial_ ? serial_->chip : usb_->chip; }
  ProgressLog& Log() { return serial_ ? serial_->log : usb_->log; }
  // How often reset rose, where the lines are counted (the serial port's).
  std::optional<int> ResetRises() const {
    if (!serial_) return std::nullopt;
    int rises = 0;
    for (const LineChange change : serial_->AcceptedChanges()) rises += change == LineChange::SetDtr;
    return rises;
  }
  std::string Violations() const {
    std::string all;
    for (const std::string& violation : (serial_ ? serial_->chip : usb_->chip).Violations()) all += violation + "\n";
    return all;
  }

 private:
  std::unique_ptr<SimRig> serial_;
  std::unique_ptr<FtdiRig> usb_;
  std::unique_ptr<ProgrammerLink> link_;
};

using Frames = std::vector<InstructionBytes>;
const InstructionBytes S5xEnable{0xAC, 0x53, 0x00, 0x00};

// Frames that change the chip: a write, an erase, the lock bits, on either family.
bool ChangesTheChip(const InstructionBytes& frame, const ChipDescription& chip) {
  if (chip.format == InstructionFormat::OpcodeThenAddress) {
    if (frame[0] == 0x40 || frame[0] == 0x50) return true;
    return frame[0] == 0xAC && frame[1] != 0x53;
  }
  if (frame[0] == 0xAC) return frame[1] != 0x53;
  return (frame[0] & 0x03) == 0x02 || (frame[0] & 0x07) == 0x06;
}

TEST(Identify, EachSimulatedChipIsToldByItsAnswerToProgrammingEnableAndItsSignature) {
  struct Case {
    const ChipDescription* onTheEnd;
    ChipIdentity::Kind kind;
    const ChipDescription* found;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> none{"Programming Enable: FF on MISO, not the 69 of an AT89S51 or AT89S52",
                                      "no signature: an AT89S8252 or AT89S53, or no chip answering"};
  const Case cases[] = {
      {&At89s8252, ChipIdentity::Kind::NoAnswer, nullptr, none},
      {&At89s53, ChipIdentity::Kind::NoAnswer, nullptr, none},
      {&At89s51, ChipIdentity::Kind::Known, &At89s51,
       {"Programming Enable: 69, as an AT89S51 or AT89S52 answers", "signature: 1E 51 06", "the chip is an AT89S51",
        ChipLimitsText(At89s51)}},
      {&At89s52, ChipIdentity::Kind::Known, &At89s52,
       {"Programming Enable: 69, as an AT89S51 or AT89S52 answers", "signature: 1E 52 06", "the chip is an AT89S52",
        ChipLimitsText(At89s52)}},
  };
  for (const Via via : {Via::Serial, Via::Ftdi}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(via)) + " " + c.onTheEnd->name);
      Bench bench(via, *c.onTheEnd, At89s52);
      const ChipIdentity identity = RunIdentifyJob(bench.Link());
      EXPECT_EQ(identity.kind, c.kind);
      EXPECT_EQ(identity.chip, c.found);
      EXPECT_EQ(IdentityLines(identity), c.lines);
      EXPECT_EQ(bench.Violations(), "");
      // Each probe in a reset of its own: the enable alone, then the enable and the signature.
      const bool answers = c.onTheEnd->enableAnswer.has_value();
      if (bench.ResetRises()) {
        EXPECT_EQ(*bench.ResetRises(), answers ? 2 : 1);
      }
      const Frames frames = bench.Chip().Frames();
      if (answers) {
        EXPECT_EQ(frames, (Frames{S5xEnable, S5xEnable, {0x28, 0x00, 0x00, 0x00}, {0x28, 0x01, 0x00, 0x00},
                                  {0x28, 0x02, 0x00, 0x00}}));
      } else {
        // The probe's fourth byte begins a frame that reset cuts short: nothing follows it.
        EXPECT_EQ(frames, (Frames{{0xAC, 0x53, 0x00}}));
      }
      EXPECT_EQ(bench.Chip().CodeBytesWritten() + bench.Chip().ChipErases() + bench.Chip().LockWrites(), 0u);
    }
  }
}

// The older revisions put the device byte at index 1 of a space of its own (28 00 80): a chip
// that answers there, and not at 100H, is still named.
TEST(Identify, TheOlderRevisionsDeviceAddressIsTriedWhenTheFirstAnswersNoKnownDevice) {
  ChipDescription older = At89s51;
  older.signature = ChipSignature{{0x1E, 0x51, 0x06}, {0x000, 0x080, 0x200}, 0x100, 3};
  for (const Via via : {Via::Serial, Via::Ftdi}) {
    SCOPED_TRACE(Name(via));
    Bench bench(via, older, At89s52);
    const ChipIdentity identity = RunIdentifyJob(bench.Link());
    EXPECT_EQ(identity.kind, ChipIdentity::Kind::Known);
    EXPECT_EQ(identity.chip, &At89s51);
    EXPECT_EQ(identity.reading.bytes, (std::array<std::uint8_t, 3>{0x1E, 0xFF, 0x06}));
    EXPECT_EQ(identity.reading.olderDevice, 0x51);
    EXPECT_EQ(bench.Chip().Frames().back(), (InstructionBytes{0x28, 0x00, 0x80, 0x00}));
    EXPECT_EQ(IdentityLines(identity)[1], "signature: 1E FF 06, device byte 51 where the older datasheets put it");
  }
}

// What a reading says, whatever link it came from.
TEST(Identify, AReadingIsAChipOnlyWithTheAnswerAndAKnownMakerAndDevice) {
  struct Case {
    std::array<std::uint8_t, 3> bytes;
    std::optional<std::uint8_t> older;
    bool answered;
    ChipIdentity::Kind kind;
    const ChipDescription* chip;
  };
  using K = ChipIdentity::Kind;
  const Case cases[] = {
      {{0x1E, 0x52, 0x06}, std::nullopt, true, K::Known, &At89s52},
      {{0x1E, 0x51, 0x06}, std::nullopt, true, K::Known, &At89s51},
      {{0x1E, 0x52, 0x06}, std::nullopt, false, K::NoAnswer, nullptr},  // no 69: nothing is proved
      {{0xFF, 0xFF, 0xFF}, std::nullopt, true, K::NoSignature, nullptr},
      {{0x00, 0x00, 0x00}, std::nullopt, true, K::NoSignature, nullptr},
      {{0x1E, 0x53, 0x06}, 0xFF, true, K::OtherSignature, nullptr},
      {{0x1E, 0x00, 0x06}, 0x52, true, K::Known, &At89s52},
      {{0x1E, 0x72, 0x06}, 0x72, true, K::OtherSignature, nullptr},  // the S8252's parallel-mode byte
  };
  for (const Case& c : cases) {
    SignatureReading reading;
    reading.enableAnswer = static_cast<std::uint8_t>(c.answered ? 0x69 : 0xFF);
    reading.bytes = c.bytes;
    reading.olderDevice = c.older;
    const ChipIdentity identity = IdentityOf(reading, c.answered);
    EXPECT_EQ(identity.kind, c.kind) << SignatureText(c.bytes);
    EXPECT_EQ(identity.chip, c.chip) << SignatureText(c.bytes);
  }
}

TEST(Identify, ALockedChipAnswersTheEnableButHidesItsSignature) {
  for (const Via via : {Via::Serial, Via::Ftdi}) {
    SCOPED_TRACE(Name(via));
    Bench bench(via, At89s52, At89s52);
    RunLockJob(bench.Link(), 3);
    ASSERT_EQ(bench.Chip().LockMode(), 3);
    const ChipIdentity identity = RunIdentifyJob(bench.Link());
    EXPECT_EQ(identity.kind, ChipIdentity::Kind::NoSignature);
    EXPECT_EQ(IdentityLines(identity).back(),
              "an AT89S51 or AT89S52 that gives no signature: it may be locked (lock mode 3 or 4 hides the "
              "signature); a chip erase clears the lock bits");
    EXPECT_EQ(bench.Violations(), "");
  }
}

TEST(Identify, NeedsMisoAndAProbeChipThatAnswers) {
  Bench noMiso(Via::Serial, At89s52, At89s52, false);
  EXPECT_NE(ErrorText([&] { RunIdentifyJob(noMiso.Link()); }).find("needs its MISO"), std::string::npos);
  Bench silent(Via::Serial, At89s52, At89s8252);
  EXPECT_EQ(ErrorText([&] { RunIdentifyJob(silent.Link()); }),
            "the 89s8252's Programming Enable answers nothing: no probe for identify");
  // Neither moved a line.
  EXPECT_TRUE(noMiso.Chip().Frames().empty());
  EXPECT_TRUE(silent.Chip().Frames().empty());
}

// Programming Enable's last byte is a read's on a chip that answers there, with MISO: its
// answer comes apart from the reads queued after it, in their order.
TEST(PinLinkEnableAnswer, IsReadOnlyWhereTheChipAnswersAndMisoIsWired) {
  for (const Via via : {Via::Serial, Via::Ftdi}) {
    SCOPED_TRACE(Name(via));
    {
      Bench bench(via, At89s52, At89s52);
      ASSERT_TRUE(bench.Link().Open());
      bench.Link().Enter(Entry::Program);
      bench.Link().QueueRead(ReadSignature(At89s52, 0x000));
      bench.Link().QueueRead(ReadSignature(At89s52, 0x100));
      EXPECT_EQ(bench.Link().EnableAnswer(), 0x69);
      EXPECT_EQ(bench.Link().EnableAnswer(), 0x69);  // asked again: the same, nothing more read
      EXPECT_EQ(bench.Link().TakeAnswers(ProgrammerLink::Answers::All), (std::vector<std::uint8_t>{0x1E, 0x52}));
      bench.Link().Release(ReleaseOrder::Program);
      // The next entry's answer is its own: a chip gone quiet reads FF.
      bench.Chip() = ChipModel(At89s8252);
      bench.Link().Enter(Entry::Program);
      EXPECT_EQ(bench.Link().TakeAnswers(ProgrammerLink::Answers::All), std::vector<std::uint8_t>{});
      EXPECT_EQ(bench.Link().EnableAnswer(), 0xFF);
      bench.Link().Release(ReleaseOrder::Program);
      bench.Link().Close();
    }
    for (const auto& [chip, miso] : {std::pair{&At89s52, false}, std::pair{&At89s8252, true}}) {
      Bench bench(via, *chip, *chip, miso);
      ASSERT_TRUE(bench.Link().Open());
      bench.Link().Enter(Entry::Program);
      EXPECT_EQ(bench.Link().EnableAnswer(), std::nullopt) << chip->name << " " << miso;
      bench.Link().Release(ReleaseOrder::Program);
      bench.Link().Close();
    }
  }
}

// A writing job on a named chip, run on a link made for it.
struct WritingJob {
  const char* name;
  std::function<void(Bench&)> run;
};

const std::vector<WritingJob>& WritingJobs() {
  static const std::vector<WritingJob> jobs{
      {"erase", [](Bench& bench) { RunEraseJob(bench.Link()); }},
      {"flash-hex",
       [](Bench& bench) {
         const HexProgram program = ParseIntelHex(":03000000020030CB\n:00000001FF\n", "three.hex",
                                                  AreaOf(bench.Link().Chip(), Memory::Code));
         RunFlashHexJob(bench.Link(), bench.Log(), program, nullptr, FlashOptions{});
       }},
      {"flash-bin",
       [](Bench& bench) {
         RunFlashBinJob(bench.Link(), bench.Log(), std::vector<std::uint8_t>{1, 2, 3}, nullptr, FlashOptions{});
       }},
      {"lock", [](Bench& bench) { RunLockJob(bench.Link(), 2); }},
  };
  return jobs;
}

TEST(NamedChip, EveryWritingJobRefusesAnotherChipBeforeItSendsAWriteEraseOrLock) {
  struct Case {
    const ChipDescription* onTheEnd;
    const ChipDescription* named;
    std::string error;
  };
  const Case cases[] = {
      {&At89s52, &At89s51, "the chip answers as an AT89S52, not an AT89S51: nothing was written or erased"},
      {&At89s51, &At89s52, "the chip answers as an AT89S51, not an AT89S52: nothing was written or erased"},
      {&At89s8252, &At89s52,
       "the chip does not answer as an AT89S52: Programming Enable's last byte read FF, not 69 (no signature: an "
       "AT89S8252 or AT89S53, or no chip answering): nothing was written or erased"},
      {&At89s53, &At89s51,
       "the chip does not answer as an AT89S51: Programming Enable's last byte read FF, not 69 (no signature: an "
       "AT89S8252 or AT89S53, or no chip answering): nothing was written or erased"},
  };
  for (const Via via : {Via::Serial, Via::Ftdi}) {
    for (const Case& c : cases) {
      for (const WritingJob& job : WritingJobs()) {
        SCOPED_TRACE(std::string(Name(via)) + " " + job.name + ": " + c.named->name + " named, " + c.onTheEnd->name +
                     " on the end");
        Bench bench(via, *c.onTheEnd, *c.named);
        EXPECT_EQ(ErrorText([&] { job.run(bench); }), c.error);
        for (const InstructionBytes& frame : bench.Chip().Frames()) EXPECT_FALSE(ChangesTheChip(frame, *c.onTheEnd));
        EXPECT_EQ(bench.Chip().CodeBytesWritten() + bench.Chip().ChipErases() + bench.Chip().LockWrites(), 0u);
        EXPECT_EQ(bench.Violations(), "");
        // The check is made in the job's own reset.
        if (bench.ResetRises()) {
          EXPECT_EQ(*bench.ResetRises(), 1);
        }
      }
    }
  }
}

TEST(NamedChip, TheRightChipRunsEachJobAndNoCheckIsMadeWithoutMisoOrOnChipsWithoutASignature) {
  struct Case {
    const ChipDescription* onTheEnd;
    const ChipDescription* named;
    bool miso;
    bool checked;  // its signature was read
  };
  const Case cases[] = {
      {&At89s51, &At89s51, true, true},
      {&At89s52, &At89s52, true, true},
      // Without MISO nothing can be read: the job goes on as named (the S52 takes the S51's bytes).
      {&At89s52, &At89s51, false, false},
      {&At89s8252, &At89s8252, true, false},
      {&At89s53, &At89s53, true, false},
  };
  for (const Via via : {Via::Serial, Via::Ftdi}) {
    for (const Case& c : cases) {
      for (const WritingJob& job : WritingJobs()) {
        SCOPED_TRACE(std::string(Name(via)) + " " + job.name + " " + c.named->name + " on " + c.onTheEnd->name);
        Bench bench(via, *c.onTheEnd, *c.named, c.miso);
        EXPECT_EQ(ErrorText([&] { job.run(bench); }), "");
        std::size_t signatureReads = 0;
        for (const InstructionBytes& frame : bench.Chip().Frames()) {
          signatureReads += frame.size() == 4 && frame[0] == 0x28;
        }
        EXPECT_EQ(signatureReads, c.checked ? 3u : 0u);
        EXPECT_EQ(bench.Violations(), "");
      }
    }
  }
}

// A chip locked in mode 3 hides its signature: the erase, which unlocks it, goes on; every
// other job is refused, and after the erase the chip is itself again.
TEST(NamedChip, ALockedChipIsErasedButNotWritten) {
  for (const Via via : {Via::Serial, Via::Ftdi}) {
    SCOPED_TRACE(Name(via));
    Bench bench(via, At89s52, At89s52);
    RunLockJob(bench.Link(), 3);
    const std::size_t locks = bench.Chip().LockWrites();
    for (const WritingJob& job : WritingJobs()) {
      if (std::string(job.name) == "erase") continue;
      EXPECT_EQ(ErrorText([&] { job.run(bench); }),
                "the chip answers Programming Enable as an AT89S52 does but gives no signature (FF FF FF): lock "
                "mode 3 or 4 may hide it, and only a chip erase clears the lock bits: nothing was written or erased")
          << job.name;
    }
    EXPECT_EQ(bench.Chip().CodeBytesWritten(), 0u);
    EXPECT_EQ(bench.Chip().LockWrites(), locks);
    RunEraseJob(bench.Link());
    EXPECT_EQ(bench.Chip().ChipErases(), 1u);
    EXPECT_EQ(ErrorText([&] { WritingJobs()[2].run(bench); }), "");
    EXPECT_EQ(std::vector<std::uint8_t>(bench.Chip().Code().begin(), bench.Chip().Code().begin() + 3),
              (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

// The chips that set their lock modes in turn get each one up to the mode asked, one
// instruction each; the others the mode alone.
TEST(NamedChip, TheLockJobClimbsTheModesOnChipsThatSetThemInTurn) {
  struct Case {
    const ChipDescription* chip;
    Frames locks;
  };
  const Case cases[] = {
      {&At89s52, {{0xAC, 0xE1, 0x00, 0x00}, {0xAC, 0xE2, 0x00, 0x00}, {0xAC, 0xE3, 0x00, 0x00}}},
      {&At89s51, {{0xAC, 0xE1, 0x00, 0x00}, {0xAC, 0xE2, 0x00, 0x00}, {0xAC, 0xE3, 0x00, 0x00}}},
      {&At89s8252, {{0xAC, 0x1F, 0x00}}},
      {&At89s53, {{0xAC, 0x1F, 0x00}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip->name);
    Bench bench(Via::Serial, *c.chip, *c.chip, false);
    RunLockJob(bench.Link(), 4);
    Frames locks;
    for (const InstructionBytes& frame : bench.Chip().Frames()) {
      if (frame[0] == 0xAC && frame[1] != 0x53) locks.push_back(frame);
    }
    EXPECT_EQ(locks, c.locks);
    EXPECT_EQ(bench.Chip().LockMode(), 4);
    EXPECT_EQ(bench.Violations(), "");
  }
}

TEST(NamedChip, TheEepromWriteIsRefusedBeforeThePortOnAChipWithoutEeprom) {
  Bench bench(Via::Serial, At89s52, At89s52);
  EXPECT_EQ(ErrorText([&] { RunEepromWriteJob(bench.Link(), bench.Log(), FromAddressZero({1, 2}), FlashOptions{}); }),
            "the 89s52 has no EEPROM");
  EXPECT_TRUE(bench.Chip().Frames().empty());
}

}  // namespace
}  // namespace drelvan::test
