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
#include "jobs/MemoryArea.h"
#include "jobs/WriteWorkflow.h"
#include "links/ftdi/WriteStream.h"
#include "tests/support/ErrorText.h"
#include "tests/support/ForwardingLink.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/HexRecords.h"
#include "tests/support/SimRig.h"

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
  FtdiLink link{pins, PortChoice(2), true, FtdiLinkPhaseMs(stream, At89s8252, 12.0), true};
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
  const HexProgram hex = ParseIntelHex(HexFileOf(program), "p.hex", AreaOf(At89s8252, Memory::Code));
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
    EXPECT_LE(heard.written.streamed.longestCycleMs,
              cycleMs + 1.05 * InstructionMsAt(rig.link.PhaseMs(), At89s8252.instructionLength));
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
  // The listing ends before it, and before the first byte written since the cycle grew: the
  // bytes streamed from there on, up to the one named, did not end inside their reads either.
  EXPECT_LE(ListedBytes(rig.text), named);
  const std::vector<ChipModel::WriteCycle>& writes = rig.chip.WriteCycles();
  const auto grown = std::find_if(writes.begin(), writes.end(),
                                  [](const auto& w) { return w.ms > At89s8252.pollLimitMs; });
  ASSERT_NE(grown, writes.end());
  EXPECT_LT(grown->address, named) << "no byte streamed between the growth and the one named";
  EXPECT_LE(ListedBytes(rig.text), grown->address);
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

// The chip's cycles, write by write: base for every write but those given.
std::vector<double> Cycles(double base, const std::map<std::size_t, double>& odd, std::size_t count = Program.size()) {
  std::vector<double> cycles(count, base);
  for (const auto& [write, ms] : odd) cycles[write] = ms;
  return cycles;
}

// The bytes written more than once, by address.
std::map<std::uint16_t, int> WrittenTwice(const ChipModel& chip) {
  std::map<std::uint16_t, int> times;
  for (const std::uint16_t address : WritesInOrder(chip)) ++times[address];
  std::erase_if(times, [](const auto& entry) { return entry.second < 2; });
  return times;
}

// Once every byte is polled, a cycle learned just short of the limit must not let a byte past
// it: the answer that decides the limit is still decided on it.
TEST(WriteStream, APolledByteAfterCyclesJustShortOfTheLimitIsStillHeldToIt) {
  StreamRig rig(1.0);
  // 1 ms, then 3 ms at the 60th write (so every byte after is polled), 4.95 ms from there, and
  // 5.05 ms at the 200th write.
  std::vector<double> cycles = Cycles(4.95, {{60, 3.0}, {200, 5.05}});
  std::fill(cycles.begin(), cycles.begin() + 60, 1.0);
  rig.chip.QueueWriteCycles(cycles);
  Heard heard;
  const std::string error = ErrorText([&] { Flash(rig, Program, heard); });
  // The job ends at that write, naming its byte.
  const ChipModel::WriteCycle& last = rig.chip.WriteCycles().back();
  EXPECT_EQ(rig.chip.WriteCycles().size(), 201u);
  EXPECT_EQ(last.ms, 5.05);
  const auto address = static_cast<std::uint16_t>(last.address);
  EXPECT_EQ(error, "DATA polling: the write of " + ByteToHex(Program[address]) + " to " + AddressToHex(address) +
                       " had not ended after 5 ms; it ended after at least 5.0 ms (a chip slower than that)");
  EXPECT_LE(ListedBytes(rig.text), address);
}

// The reads never go past the limit, margin or not: once the chip's cycle ends just past it,
// after cycles just short of it, a byte is not taken for done, but polled again and ends the job.
TEST(WriteStream, AStreamedBytesReadsStopAtTheLimitWhateverTheMargin) {
  StreamRig rig(4.9);
  std::vector<double> cycles = Cycles(5.05, {});
  std::fill(cycles.begin(), cycles.begin() + 60, 4.9);
  rig.chip.QueueWriteCycles(cycles);
  Heard heard;
  const std::string error = ErrorText([&] { Flash(rig, Program, heard); });
  ASSERT_EQ(error.rfind("DATA polling: the write of ", 0), 0u) << error;
  ASSERT_NE(error.find(" had not ended after 5 ms; it ended after at least 5.0 ms"), std::string::npos) << error;
  const auto named = static_cast<std::uint16_t>(std::stoul(error.substr(error.find(" to ") + 4, 4), nullptr, 16));
  EXPECT_GE(named, 60) << error;
  EXPECT_LE(ListedBytes(rig.text), 60u);
}

// After each write the reads go on up to the longest cycle the last bytes showed, and 0.2 ms
// more: a cycle longer by less than that ends inside them, one longer by more does not, and it
// is written again with the byte after it.
TEST(WriteStream, TheReadsCoverTheLastCyclesAndAFifthOfAMillisecondMore) {
  const struct {
    double base;
    double odd;  // byte 60's cycle
    bool rewritten;
  } cases[] = {{0.5, 0.65, false}, {0.5, 0.8, true}, {2.0, 2.15, false}, {2.0, 2.3, true},
               {4.5, 4.65, false}, {4.5, 4.8, true}};
  for (const auto& c : cases) {
    StreamRig rig(c.base);
    rig.chip.QueueWriteCycles(Cycles(c.base, {{60, c.odd}}));
    Heard heard;
    Flash(rig, Program, heard);
    const std::string what = testing::PrintToString(c.base) + " ms, byte 60 " + testing::PrintToString(c.odd) + " ms";
    EXPECT_TRUE(std::equal(Program.begin(), Program.end(), rig.chip.Code().begin())) << what;
    EXPECT_EQ(heard.mismatches, 0u) << what;
    const StreamedWrites& streamed = heard.written.streamed;
    if (c.rewritten) {
      ASSERT_TRUE(streamed.outgrownAt.has_value()) << what;
      EXPECT_EQ(streamed.outgrownAt->address, 60) << what;
      EXPECT_EQ(WrittenTwice(rig.chip), (std::map<std::uint16_t, int>{{60, 2}, {61, 2}})) << what;
    } else {
      EXPECT_FALSE(streamed.outgrownAt.has_value()) << what << ": at " << streamed.outgrownAt->address;
      EXPECT_EQ(streamed.rewritten, 0u) << what;
      EXPECT_TRUE(rig.chip.Violations().empty()) << what << ": " << rig.chip.Violations().front();
    }
  }
}

// The cover is the longest any of the last 32 bytes was still busy, not only the cycle the bytes
// since it last changed agree on: one long cycle among short ones keeps the reads long for the
// next 32 bytes' sake, and no longer.
TEST(WriteStream, TheReadsCoverTheLongestBusyAnswerOfTheLast32Bytes) {
  StreamRig rig(1.0);
  // The first byte 3 ms, then 1 ms; 2.8 ms at byte 20, well within the 32 after the first, and
  // at byte 150, long after.
  rig.chip.QueueWriteCycles(Cycles(1.0, {{0, 3.0}, {20, 2.8}, {150, 2.8}}));
  Heard heard;
  Flash(rig, Program, heard);
  EXPECT_TRUE(std::equal(Program.begin(), Program.end(), rig.chip.Code().begin()));
  const StreamedWrites& streamed = heard.written.streamed;
  ASSERT_TRUE(streamed.outgrownAt.has_value());
  EXPECT_EQ(streamed.outgrownAt->address, 150);
  EXPECT_EQ(WrittenTwice(rig.chip), (std::map<std::uint16_t, int>{{150, 2}, {151, 2}}));
}

// While the bounds of the last bytes' cycle are apart, one read waits to be decided halfway
// between them: they close in, and a byte's reads end a margin after its cycle, not up to a
// whole read later. Measured on the chip, from each write's start to the next one's.
TEST(WriteStream, AReadHalfwayBetweenTheBoundsNarrowsThemToTheCycle) {
  for (const double cycleMs : {0.6, 2.5, 4.5}) {
    StreamRig rig(cycleMs);
    Heard heard;
    Flash(rig, Program, heard);
    ASSERT_EQ(heard.written.streamed.rewritten, 0u) << cycleMs;
    const std::vector<ChipModel::WriteCycle>& writes = rig.chip.WriteCycles();
    ASSERT_EQ(writes.size(), Program.size());
    const double phase = rig.link.PhaseMs();
    // From the last read's decision to the next write's last rising edge: the read's tail and
    // the write instruction less its last two phases; a sample or two for line changes.
    const double after = AnswerTailMsAt(phase) + InstructionMsAt(phase, At89s8252.instructionLength) - 2 * phase;
    const double cover = cycleMs + WriteStream::MarginMs;
    double longest = 0;
    for (std::size_t i = 40; i + 1 < writes.size(); ++i) {
      const double gap = writes[i + 1].startMs - writes[i].startMs;
      EXPECT_GE(gap, cover + after - 1e-6) << cycleMs << ", byte " << i;
      longest = std::max(longest, gap);
    }
    EXPECT_LE(longest, cover + 2 * WriteStream::ResolutionMs + after + 2 * phase) << cycleMs;
  }
}

// Each write's cycle drawn anew between 0.5 and 4.9 ms: a byte that had not ended at its last read
// is written again with the byte after it, from then on every byte is polled to its end, and the
// chip ends up holding the program.
TEST(WriteStream, ACycleThatVariesFromByteToByteIsFollowedByTheRewriteRules) {
  std::size_t rewrittenRuns = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    StreamRig rig;
    ChipTiming timing = rig.chip.Timing();
    timing.writeCycleMinMs = 0.5;
    timing.writeCycleMaxMs = 4.9;
    timing.writeCycleSeed = seed;
    rig.chip.SetTiming(timing);
    Heard heard;
    Flash(rig, Program, heard);
    const std::string what = "seed " + std::to_string(seed);
    EXPECT_TRUE(std::equal(Program.begin(), Program.end(), rig.chip.Code().begin())) << what;
    EXPECT_EQ(heard.steps, (std::vector<std::string>{"write", "verify"})) << what;
    EXPECT_EQ(heard.mismatches, 0u) << what;
    EXPECT_EQ(ListedBytes(rig.text), Program.size()) << what;

    const std::vector<ChipModel::WriteCycle>& writes = rig.chip.WriteCycles();
    const StreamedWrites& streamed = heard.written.streamed;
    ASSERT_EQ(writes.size(), Program.size() + streamed.rewritten) << what;
    EXPECT_EQ(streamed.outgrownAt.has_value(), streamed.rewritten > 0) << what;
    rewrittenRuns += streamed.rewritten > 0 ? 1 : 0;
    // The chip saw amiss only writes begun inside the last one's cycle.
    const auto begunInAnother =
        static_cast<std::size_t>(std::count_if(writes.begin(), writes.end(), [](const auto& w) { return w.begunInAnother; }));
    EXPECT_EQ(rig.chip.Violations().size(), begunInAnother) << what;
    for (const std::string& v : rig.chip.Violations()) EXPECT_NE(v.find("instruction begun"), std::string::npos) << v;
    // Which writes are a byte's first, and where the first write made again is.
    std::vector<bool> again(writes.size(), false);
    std::map<std::size_t, std::size_t> firstWrite;
    std::size_t firstAgain = writes.size();
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (!firstWrite.emplace(writes[i].address, i).second) {
        again[i] = true;
        firstAgain = std::min(firstAgain, i);
      }
    }
    for (std::size_t i = 1; i < writes.size(); ++i) {
      if (!writes[i].begunInAnother) continue;
      // A byte begun inside the last one's cycle: that one had not ended at its last read. Both
      // are written again, and both before the polled writes go on.
      EXPECT_LT(i, firstAgain) << what << ", write " << i;
      for (const std::size_t byte : {i - 1, i}) {
        const std::size_t address = writes[byte].address;
        EXPECT_TRUE(std::any_of(writes.begin() + static_cast<std::ptrdiff_t>(firstAgain), writes.end(),
                                [&](const auto& w) { return w.address == address; }))
            << what << ", " << AddressToHex(static_cast<std::uint16_t>(address)) << " not written again";
      }
    }
    // Polled to its end, each byte from the first rewrite on: none begun inside another's cycle.
    for (std::size_t i = firstAgain; i < writes.size(); ++i) EXPECT_FALSE(writes[i].begunInAnother) << what << ", " << i;
    // The longest cycle the answers showed is no shorter than the longest the chip had, less a
    // read (the bound of a byte that ended inside its reads is that read), and within the limit.
    double longest = 0;
    for (const auto& w : writes) longest = std::max(longest, w.ms);
    EXPECT_GE(streamed.longestCycleMs,
              longest - InstructionMsAt(rig.link.PhaseMs(), At89s8252.instructionLength)) << what;
    EXPECT_LE(streamed.longestCycleMs, At89s8252.pollLimitMs + SameTimeMs) << what;
  }
  // The spread is wide enough that the rules were reached at all.
  EXPECT_GT(rewrittenRuns, 0u);
}

// A link that counts the reads a job queues on it, and passes everything on.
class CountingLink : public ForwardingLink {
 public:
  using ForwardingLink::ForwardingLink;
  std::size_t reads = 0;
  void QueueRead(const Instruction& read) override {
    ++reads;
    link_.QueueRead(read);
  }
};

// Only a streamed write is read back unasked. A plain polled one is not: the answer that read
// each byte done was compared with it, and no more reads follow, on the serial port or on the
// FT232R (where a byte may take the fixed wait instead, with no read at all).
TEST(WriteStream, APlainPolledWriteIsNotReadBackUnasked) {
  const auto run = [](const char* name, ProgrammerLink& link, ProgressLog& log, const ChipModel& chip, bool streams) {
    CountingLink counting(link);
    const HexProgram hex = ParseIntelHex(HexFileOf(Program), "p.hex", AreaOf(At89s8252, Memory::Code));
    const AddressedBytes bytes = ProgramBytes(hex);
    WriteRequest request;
    request.program = &hex;
    request.bytes = &bytes;
    request.poll = true;
    Heard heard;
    RunWriteWorkflow(counting, log, request, heard);
    EXPECT_TRUE(std::equal(Program.begin(), Program.end(), chip.Code().begin())) << name;
    if (streams) {
      EXPECT_EQ(heard.steps, (std::vector<std::string>{"write", "verify"})) << name;
      EXPECT_EQ(counting.reads, Program.size()) << name;
      return;
    }
    EXPECT_EQ(heard.steps, (std::vector<std::string>{"write"})) << name;
    EXPECT_EQ(counting.reads, 0u) << name;
    // On the serial port each answer is looked at as it comes, so the one that read done is the
    // last read of its byte. (The FT232R's reads go out in batches, some after the byte's end.)
    if (std::string(name) != "serial") return;
    for (const ChipModel::WriteCycle& write : chip.WriteCycles()) {
      EXPECT_EQ(write.readsDone, 1u) << name << ", " << AddressToHex(static_cast<std::uint16_t>(write.address));
    }
  };
  SimRig serial({.recordCalls = false});
  run("serial", serial.com2, serial.log, serial.chip, false);
  FtdiRig ftdi;
  run("FT232R", ftdi.com2, ftdi.log, ftdi.chip, false);
  StreamRig streamed;
  run("FT232R, streamed", streamed.link, streamed.log, streamed.chip, true);
}

TEST(WriteStream, OnlyAPolledWriteOnLinesThatBatchTheirReadsIsStreamed) {
  // The fixed waits stay as they are, and so does a link not told to stream.
  StreamRig fixed;
  FlashOptions plain;
  const HexProgram hex = ParseIntelHex(HexFileOf(Program), "p.hex", AreaOf(At89s8252, Memory::Code));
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
