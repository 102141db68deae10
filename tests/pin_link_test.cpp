// A link that bit-bangs the chip's pins takes each job's way in from the description it was made
// with, on the serial lines and on the FT232R's pin stream alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/ChipDescription.h"
#include "links/bitbang/BitBangLink.h"
#include "links/ftdi/FtdiLink.h"
#include "sim/LineTrace.h"
#include "sim/TracingPinStream.h"
#include "tests/support/FtdiRig.h"
#include "tests/support/LineChanges.h"
#include "tests/support/SimRig.h"

namespace drelvan::test {
namespace {

// A chip whose ways in are none of the AT89S8252's: three steps, each with a wait of its own.
constexpr ChipDescription OtherEntries = [] {
  ChipDescription chip = At89s8252;
  chip.eraseEntry = {{{{ChipPin::DataIn, false, 3}, {ChipPin::Reset, true, 7}, {ChipPin::Clock, true, 2}}}, 3};
  chip.programEntry = {{{{ChipPin::Reset, true, 1}, {ChipPin::Clock, true, 4}}}, 2};
  chip.imageEntry = {{{{ChipPin::Clock, true, 5}, {ChipPin::DataIn, false, 6}, {ChipPin::Reset, true, 9}}}, 3};
  return chip;
}();

struct EntryCase {
  Entry entry;
  const char* changes;  // before Programming Enable
  double waitsMs;
};
const EntryCase EntryCases[] = {
    {Entry::Erase, "0RC", 12},
    {Entry::Program, "RC", 5},
    {Entry::Image, "C0R", 20},
};

// The line changes from the n-th on, as many as the letters.
std::vector<LineChange> From(const std::vector<LineChange>& changes, std::size_t n, std::size_t count) {
  return {changes.begin() + static_cast<std::ptrdiff_t>(n), changes.begin() + static_cast<std::ptrdiff_t>(n + count)};
}

TEST(PinLink, EachWayInIsTheStepsOfTheChipsDescriptionThenProgrammingEnable) {
  for (const EntryCase& c : EntryCases) {
    const std::vector<LineChange> steps = Changes(c.changes);
    std::vector<LineChange> expected = steps;
    for (const std::uint8_t byte : ProgrammingEnableFor(At89s8252)) {
      const std::vector<LineChange> wire = ByteOnTheWire(byte);
      expected.insert(expected.end(), wire.begin(), wire.end());
    }

    SimRig serial;
    BitBangLink onLines(serial.lines, PortChoice(2), true, BitPhaseMs, OtherEntries);
    EXPECT_EQ(&onLines.Chip(), &OtherEntries);
    ASSERT_TRUE(onLines.Open());
    const double start = onLines.NowMs();
    onLines.Enter(c.entry);
    EXPECT_GE(onLines.NowMs() - start,
              c.waitsMs + InstructionMsAt(BitPhaseMs, At89s8252.instructionLength)) << c.changes;
    EXPECT_EQ(From(serial.AcceptedChanges(), 0, expected.size()), expected) << c.changes;
    onLines.Close();

    // The FT232R's pins, as its trace shows them: the same changes.
    FtdiRig usb;
    LineTrace trace;
    TracingPinStream traced(usb.stream, trace);
    FtdiPins pins(traced);
    FtdiLink onStream(pins, PortChoice(2), true, BitPhaseMs, false, OtherEntries);
    ASSERT_TRUE(onStream.Open());
    onStream.StartClock();
    onStream.Enter(c.entry);
    EXPECT_GE(onStream.NowMs(), c.waitsMs + InstructionMsAt(BitPhaseMs, At89s8252.instructionLength)) << c.changes;
    onStream.Close();
    LineLevels levels;
    std::vector<LineLevels> seen, wanted;
    // The stream makes no sample of a change to the level a pin already has.
    for (const LineChange change : expected) {
      const LineLevels next = Changed(levels, change);
      if (next != levels) wanted.push_back(levels = next);
    }
    for (std::size_t i = 1; i < trace.Events().size() && seen.size() < wanted.size(); ++i) {
      seen.push_back(trace.Events()[i].levels);
    }
    EXPECT_EQ(seen, wanted) << c.changes;
  }
}

// The reads of code memory a chip answered.
std::size_t CodeReads(const ChipModel& chip) {
  std::size_t reads = 0;
  for (const auto& frame : chip.Frames()) reads += (frame[0] & 0x07) == 0x01 ? 1 : 0;
  return reads;
}

TEST(PinLink, TheWritePolicyIsTheLinksOwnWhateverTheJobAsks) {
  // A write the job asks to poll: polled where MISO reaches the link, streamed on the FT232R with
  // the crystal known, and the fixed wait with no read at all where MISO does not reach it.
  struct Case {
    const char* what;
    bool ftdi;
    bool misoWired;
    bool streamWrites;
    WriteOutcome::End end;
    bool reads;
  };
  const Case cases[] = {
      {"serial, MISO wired", false, true, false, WriteOutcome::End::Polled, true},
      {"serial, no MISO", false, false, false, WriteOutcome::End::Waited, false},
      {"FT232R, MISO wired", true, true, false, WriteOutcome::End::Polled, true},
      {"FT232R, MISO wired, streamed", true, true, true, WriteOutcome::End::Streamed, true},
      {"FT232R, no MISO", true, false, true, WriteOutcome::End::Waited, false},
  };
  for (const Case& c : cases) {
    SimRig serial;
    FtdiRig usb;
    BitBangLink onLines(serial.lines, PortChoice(2), c.misoWired);
    FtdiLink onStream(usb.pins, PortChoice(2), c.misoWired, BitPhaseMs, c.streamWrites);
    ProgrammerLink& link = c.ftdi ? static_cast<ProgrammerLink&>(onStream) : onLines;
    const ChipModel& chip = c.ftdi ? usb.chip : serial.chip;
    ASSERT_TRUE(link.Open()) << c.what;
    link.Enter(Entry::Program);
    const WriteOutcome outcome = link.Write(Memory::Code, 0x0010, 0x5A, WriteWait{.poll = true});
    EXPECT_EQ(outcome.end, c.end) << c.what;
    EXPECT_EQ(link.Abilities().streamsPolledWrites, c.end == WriteOutcome::End::Streamed) << c.what;
    EXPECT_EQ(link.SettleWrites().end, c.end == WriteOutcome::End::Streamed ? WriteOutcome::End::Polled
                                                                          : WriteOutcome::End::Waited)
        << c.what;
    link.Release(ReleaseOrder::Program);
    link.Close();
    link.CheckConnection();
    EXPECT_EQ(chip.Code()[0x0010], 0x5A) << c.what;
    EXPECT_EQ(CodeReads(chip) > 0, c.reads) << c.what;
    EXPECT_TRUE(chip.Violations().empty()) << c.what;
  }
}

}  // namespace
}  // namespace drelvan::test
