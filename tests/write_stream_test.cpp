// Polled writes streamed on the FT232R, as a user who gives the crystal gets them: each write
// followed in the stream by reads that cover its write cycle, no round trip per byte, and what
// the answers make the link do when a cycle outgrows its reads or a byte does not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/InterruptedError.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/HexText.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/WriteWorkflow.h"
#include "links/bitbang/WriteStream.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/HexRecords.h"

namespace drelvan::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void SetWriteCycle(ChipModel& chip, double ms) {
  ChipTiming timing = chip.Timing();
  timing.writeCycleMs = ms;
  chip.SetTiming(timing);
}

// The simulated FT232R with the link --crystal 12 makes, its chip writing in cycleMs.
struct StreamRig : FtdiRig {
  explicit StreamRig(double cycleMs = ChipTiming{}.writeCycleMs) { SetWriteCycle(chip, cycleMs); }
  BitBangLink link{lines, PortChoice(2), true, LinkPhaseMs(platform, 12.0), true};
};

// What the workflow told, and what the job's observer heard.
struct Heard : WriteReport {
  JobObserver* observer = nullptr;
  std::vector<std::string> steps;
  FlashResult written;
  std::size_t mismatches = 0;
  JobObserver* Begins(WriteStep step) override {
    steps.push_back(step == WriteStep::Write ? "write" : step == WriteStep::Verify ? "verify" : "erase");
    return step == WriteStep::Write ? observer : nullptr;
  }
  void Written(const FlashResult& result) override { written = result; }
  void Verified(const VerifyResult& result) override { mismatches = result.mismatches; }
};

// A flash-hex of program, polled and without a verify asked for.
void Flash(StreamRig& rig, const Bytes& program, Heard& heard) {
  const HexProgram hex = ParseIntelHex(HexFileOf(program), "p.hex");
  const AddressedBytes bytes = ProgramBytes(hex);
  WriteRequest request;
  request.program = &hex;
  request.bytes = &bytes;
  request.poll = true;
  RunWriteWorkflow(rig.link, rig.log, request, heard);
}

// The bytes the listing shows, as the job wrote it: each row an address and its bytes.
std::size_t ListedBytes(const TextLines& text) {
  std::size_t count = 0;
  for (std::size_t row = 1; row < text.RowCount(); ++row) {
    const std::string line = text.RowText(row);
    std::istringstream words(line);
    std::string word;
    if (!line.empty() && line[0] != ' ') words >> word;  // the address
    while (words >> word) ++count;
  }
  return count;
}

// The code writes the chip received, address by address, in order.
std::vector<std::uint16_t> WritesInOrder(const ChipModel& chip) {
  std::vector<std::uint16_t> writes;
  for (const auto& frame : chip.Frames()) {
    if ((frame[0] & 0x07) == 0x02) writes.push_back(static_cast<std::uint16_t>((frame[0] >> 3) << 8 | frame[1]));
  }
  return writes;
}

// Sets the chip's write cycle as the bytes are confirmed: from a given byte on, another one.
struct CycleFrom : JobObserver {
  CycleFrom(ChipModel& chip, std::size_t from, double ms) : chip(chip), from(from), ms(ms) {}
  void ByteListed(std::size_t done, std::size_t) override {
    if (done == from) SetWriteCycle(chip, ms);
  }
  ChipModel& chip;
  std::size_t from;
  double ms;
};

const Bytes Program = SpreadBytes(300);

TEST(WriteStream, EachWriteIsFollowedByReadsThatCoverItsCycleWithNoRoundTripAndEveryByteIsVerified) {
  for (const double cycleMs : {1.0, 2.5}) {
    StreamRig rig(cycleMs);
    Heard heard;
    Flash(rig, Program, heard);

    EXPECT_TRUE(std::equal(Program.begin(), Program.end(), rig.chip.Code().begin())) << cycleMs;
    // No write began during a write cycle, no read of another byte than the one written.
    EXPECT_TRUE(rig.chip.Violations().empty()) << cycleMs << ": " << rig.chip.Violations().front();
    // The workflow verified though the request did not ask for it.
    EXPECT_EQ(heard.steps, (std::vector<std::string>{"write", "verify"})) << cycleMs;
    EXPECT_EQ(heard.mismatches, 0u);
    // Every byte streamed (the first with reads up to the limit, looked at before the next),
    // none written twice.
    EXPECT_EQ(heard.written.streamed.streamed, Program.size()) << cycleMs;
    EXPECT_EQ(heard.written.streamed.rewritten, 0u) << cycleMs;
    EXPECT_EQ(WritesInOrder(rig.chip).size(), Program.size());
    EXPECT_GE(heard.written.streamed.longestCycleMs, cycleMs);
    EXPECT_LE(heard.written.streamed.longestCycleMs, cycleMs + 1.05 * InstructionMsAt(rig.link.PhaseMs()));
    // Looks at the answers are a handful, not one a byte: the write's collections are the first
    // byte's poll and the settling at the end.
    EXPECT_LT(rig.bench.streamWrites * 4, static_cast<long>(Program.size())) << cycleMs;
    EXPECT_EQ(ListedBytes(rig.text), Program.size()) << cycleMs;
  }
}

TEST(WriteStream, AByteOutgrowingItsReadsIsWrittenAgainWithTheNextAndTheRestArePolled) {
  // The chip's write cycle grows from 1 ms to 3 ms once byte 100 is confirmed: the bytes already
  // streamed with reads for 1.2 ms did not end inside them.
  StreamRig rig(1.0);
  CycleFrom grows(rig.chip, 100, 3.0);
  Heard heard;
  heard.observer = &grows;
  Flash(rig, Program, heard);

  EXPECT_TRUE(std::equal(Program.begin(), Program.end(), rig.chip.Code().begin()));
  EXPECT_EQ(heard.steps, (std::vector<std::string>{"write", "verify"}));
  EXPECT_EQ(heard.mismatches, 0u);
  const StreamedWrites& streamed = heard.written.streamed;
  ASSERT_TRUE(streamed.outgrownAt.has_value());
  const std::uint16_t first = streamed.outgrownAt->address;
  EXPECT_GE(first, 100);
  EXPECT_GE(streamed.longestCycleMs, 3.0);

  // Every write after the first late one was made again, in order, once the answers were in.
  const std::vector<std::uint16_t> writes = WritesInOrder(rig.chip);
  EXPECT_EQ(writes.size(), Program.size() + streamed.rewritten);
  std::map<std::uint16_t, int> times;
  for (const std::uint16_t address : writes) ++times[address];
  EXPECT_EQ(times[first], 2);
  EXPECT_EQ(times[static_cast<std::uint16_t>(first + 1)], 2);
  for (std::uint16_t address = 0; address < first; ++address) EXPECT_EQ(times[address], 1) << address;
  EXPECT_EQ(times[static_cast<std::uint16_t>(Program.size() - 1)], 1) << "the bytes after the rewrites are polled once";

  // What the chip saw amiss is the streamed writes begun during the grown cycles: every late
  // byte but the first, each of them made again. None of the writes made again began inside a
  // cycle: the last streamed byte had ended before the first of them went out.
  EXPECT_EQ(rig.chip.Violations().size() + 1, streamed.rewritten);
  for (const std::string& violation : rig.chip.Violations()) {
    EXPECT_NE(violation.find("instruction begun"), std::string::npos) << violation;
  }
  EXPECT_EQ(ListedBytes(rig.text), Program.size());
}

TEST(WriteStream, AByteThatDoesNotTakeIsTriedThreeTimesAndEndsTheJobNamingIt) {
  StreamRig rig;
  // An erased cell that keeps its FF: the write ends, the byte reads back FF, not AB.
  ASSERT_EQ(Program[0x20], 0xAB);
  rig.chip.MakeStuck(0x20);
  Heard heard;
  EXPECT_EQ(ErrorText([&] { Flash(rig, Program, heard); }),
            "the write of AB to 0020 did not take: written 3 times, it reads back FF (a cell that no longer takes a "
            "write, or lock bits that forbid it)");
  const std::vector<std::uint16_t> writes = WritesInOrder(rig.chip);
  EXPECT_EQ(std::count(writes.begin(), writes.end(), 0x20), MostWriteTries);
  EXPECT_TRUE(rig.chip.Violations().empty()) << rig.chip.Violations().front();
  // The listing ends before the byte that failed; every byte it shows is in the chip.
  const std::size_t listed = ListedBytes(rig.text);
  EXPECT_LE(listed, 0x20u);
  EXPECT_TRUE(std::equal(Program.begin(), Program.begin() + static_cast<std::ptrdiff_t>(listed), rig.chip.Code().begin()));
  EXPECT_EQ(heard.steps, (std::vector<std::string>{"write"}));
}

TEST(WriteStream, AStreamedByteIsHeldToTheLimitAsAPolledOne) {
  // 4.9 ms, then 5.3 ms from byte 100 on: the reads never go past the 5 ms limit, so the first
  // byte that outgrew them is polled again and ends the job as a slow write does.
  StreamRig rig(4.9);
  CycleFrom grows(rig.chip, 100, 5.3);
  Heard heard;
  heard.observer = &grows;
  const std::string error = ErrorText([&] { Flash(rig, Program, heard); });
  ASSERT_EQ(error.rfind("DATA polling: the write of ", 0), 0u) << error;
  ASSERT_NE(error.find(" had not ended after 5 ms; it ended after at least 5."), std::string::npos) << error;
  const std::uint16_t named = static_cast<std::uint16_t>(std::stoul(error.substr(error.find(" to ") + 4, 4), nullptr, 16));
  EXPECT_GE(named, 100);
  EXPECT_EQ(error.substr(27, 2), ByteToHex(Program[named]));
  // The listing ends before it.
  EXPECT_LE(ListedBytes(rig.text), named);
}

TEST(WriteStream, AChipSlowerThanTheLimitFromTheFirstByteEndsTheJobAsASlowWrite) {
  // The first byte's reads run to the limit and are looked at before the next write: busy there,
  // it is not written again; its reads go on to the end of the grace, and the job ends naming it.
  // Its time past the limit is counted on the stream, which stood for the look while the chip's
  // cycle ran on: the message gives a lower bound of the chip's, its last busy answer.
  const std::string start = "DATA polling: the write of 0B to 0000 had not ended after 5 ms; ";
  const struct {
    double cycleMs;
    bool ends;  // within the grace
  } cases[] = {{5.05, true}, {6.0, true}, {20.0, true}, {30.0, false}};
  for (const auto& c : cases) {
    StreamRig rig(c.cycleMs);
    Heard heard;
    const std::string error = ErrorText([&] { Flash(rig, Program, heard); });
    ASSERT_EQ(error.rfind(start, 0), 0u) << c.cycleMs << ": " << error;
    EXPECT_EQ(WritesInOrder(rig.chip).size(), 1u) << c.cycleMs;
    EXPECT_EQ(ListedBytes(rig.text), 0u) << c.cycleMs;
    if (c.ends) {
      const std::string after = "it ended after at least ";
      ASSERT_EQ(error.find(after, start.size()), start.size()) << error;
      const double endedMs = std::stod(error.substr(start.size() + after.size()));
      EXPECT_GE(endedMs, 5.0) << error;
      EXPECT_LE(endedMs, c.cycleMs) << error;
      EXPECT_TRUE(rig.chip.Violations().empty()) << c.cycleMs << ": " << rig.chip.Violations().front();
    } else {
      EXPECT_EQ(error, start + "still running after 25 ms, when reset was let go (a byte that does not take, or a chip "
                               "far slower than that, whose byte is then undefined)");
      // Reset drops only once the grace has passed, as for any polled write.
      ASSERT_LE(rig.chip.Violations().size(), 1u);
      for (const std::string& v : rig.chip.Violations()) EXPECT_NE(v.find("RST dropped during a write cycle"), std::string::npos) << v;
    }
  }
}

TEST(WriteStream, ALostAdapterLeavesTheListingWithOnlyTheBytesKnownWritten) {
  for (const long transfers : {2L, 4L, 6L}) {
    StreamRig rig;
    rig.bench.failAfterWrites = transfers;
    Heard heard;
    EXPECT_EQ(ErrorText([&] { Flash(rig, Program, heard); }),
              "COM2: connection lost (FT232R: could not write to it (the simulated adapter was unplugged))")
        << transfers;
    const std::size_t listed = ListedBytes(rig.text);
    EXPECT_TRUE(std::equal(Program.begin(), Program.begin() + static_cast<std::ptrdiff_t>(listed), rig.chip.Code().begin()))
        << transfers;
    EXPECT_LE(listed, rig.chip.CodeBytesWritten()) << transfers;
    EXPECT_TRUE(rig.chip.Violations().empty()) << transfers << ": " << rig.chip.Violations().front();
  }
}

TEST(WriteStream, AnInterruptLetsTheLastWriteEndAndListsOnlyTheBytesKnownWritten) {
  // Asked to stop once byte 50 is confirmed: bytes streamed after it are still on their way, the
  // last perhaps still writing when the job stops.
  struct StopAt : JobObserver {
    ProgrammerLink* link = nullptr;
    void ByteListed(std::size_t done, std::size_t) override {
      if (done == 50) link->Interrupt().Request();
    }
  };
  for (const double cycleMs : {1.0, 2.5}) {
    StreamRig rig(cycleMs);
    StopAt stop;
    stop.link = &rig.link;
    Heard heard;
    heard.observer = &stop;
    EXPECT_THROW(Flash(rig, Program, heard), InterruptedError) << cycleMs;
    // Reset never dropped inside a write cycle, and every byte listed is in the chip.
    EXPECT_TRUE(rig.chip.Violations().empty()) << cycleMs << ": " << rig.chip.Violations().front();
    const std::size_t listed = ListedBytes(rig.text);
    EXPECT_GE(listed, 50u) << cycleMs;
    EXPECT_LT(listed, Program.size()) << cycleMs;
    EXPECT_TRUE(std::equal(Program.begin(), Program.begin() + static_cast<std::ptrdiff_t>(listed), rig.chip.Code().begin()))
        << cycleMs;
  }
}

TEST(WriteStream, AStopAfterACycleGrewCountsOnlyBytesKnownWritten) {
  // The cycle grows to 3 ms once byte 100 is confirmed, and the user stops the job once byte 110
  // is: bytes streamed since the growth have not ended inside their reads. The stop writes them
  // again first, so the bytes it says were written are in the chip.
  struct GrowThenStop : CycleFrom {
    GrowThenStop(ChipModel& chip, ProgrammerLink& link) : CycleFrom(chip, 100, 3.0), link(link) {}
    ProgrammerLink& link;
    void ByteListed(std::size_t done, std::size_t total) override {
      CycleFrom::ByteListed(done, total);
      if (done == 110) link.Interrupt().Request();
    }
  };
  StreamRig rig(1.0);
  GrowThenStop stop(rig.chip, rig.link);
  Heard heard;
  heard.observer = &stop;
  const std::string error = ErrorText([&] { Flash(rig, Program, heard); });
  const std::size_t listed = ListedBytes(rig.text);
  EXPECT_EQ(error, "interrupted after " + std::to_string(listed) + " of 300 bytes; the last written was at " +
                       AddressToHex(static_cast<std::uint16_t>(listed - 1)));
  EXPECT_TRUE(std::equal(Program.begin(), Program.begin() + static_cast<std::ptrdiff_t>(listed), rig.chip.Code().begin()));
}

TEST(WriteStream, OnlyAPolledWriteOnLinesThatBatchTheirReadsIsStreamed) {
  // The fixed waits stay as they are, and so does a link not told to stream.
  StreamRig fixed;
  FlashOptions plain;
  const HexProgram hex = ParseIntelHex(HexFileOf(Program), "p.hex");
  RunFlashHexJob(fixed.link, fixed.log, hex, nullptr, plain);
  EXPECT_EQ(fixed.link.Streamed().streamed, 0u);
  EXPECT_TRUE(fixed.link.Abilities().streamsPolledWrites);

  FtdiRig unasked;
  FlashOptions polled;
  polled.poll = true;
  RunFlashHexJob(unasked.com2, unasked.log, hex, nullptr, polled);
  EXPECT_EQ(unasked.com2.Streamed().streamed, 0u);
  EXPECT_FALSE(unasked.com2.Abilities().streamsPolledWrites);
}

}  // namespace
}  // namespace drelvan::test
