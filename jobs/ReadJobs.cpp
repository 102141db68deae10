#include "jobs/ReadJobs.h"

#include <algorithm>
#include <string>

#include "jobs/CodePages.h"

#include "jobs/FlashEntry.h"
#include "jobs/LinkSession.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

namespace {

std::string InterruptedAfterReading(std::size_t read, std::size_t total) {
  return "interrupted after reading " + std::to_string(read) + " of " + std::to_string(total) + " bytes";
}

// Reads the addresses one after the other inside one entry of programming mode. A read has no
// write cycle to finish, so an interrupt stops it after any byte whose answer has come (on a
// link that batches its reads, after any batch).
template <class Each>
void ReadEach(ProgrammerLink& link, Memory memory, std::size_t count, const std::uint16_t* addresses, Each each,
              JobObserver* observer) {
  RequireMiso(link);
  LinkSession session(link, ReleaseOrder::Program);
  EnterProgramming(session, Entry::Program, InterruptedAfterReading(0, count));
  std::size_t done = 0;
  for (std::size_t queued = 0; queued < count;) {
    link.QueueRead(ReadInstruction(link.Chip(), memory, addresses ? addresses[queued] : static_cast<std::uint16_t>(queued)));
    ++queued;
    const std::vector<std::uint8_t> values =
        link.TakeAnswers(queued == count ? ProgrammerLink::Answers::All : ProgrammerLink::Answers::Ready);
    if (values.empty()) continue;
    session.CheckConnection();  // a byte read from a link that failed is not the chip's
    for (const std::uint8_t value : values) {
      each(done, value);
      ++done;
      if (observer) observer->ByteListed(done, count);
    }
    session.StopIfInterrupted([&] { return InterruptedAfterReading(done, count); });
  }
  session.Finish();
}

// Reads whole pages (Read Code Memory, Page Mode) one after the other inside one entry, as
// ReadEach reads bytes; each(page, bytes) takes a page's answers as they are complete and gives
// how many of the job's bytes they were. Answers may come in any share of a page (a link reads
// them back in its own batches); a page is never cut short, so an interrupt stops the read after
// any page whose answers have come.
template <class Each>
void ReadPages(ProgrammerLink& link, const std::vector<std::uint16_t>& starts, std::size_t count, Each each,
               JobObserver* observer) {
  RequireMiso(link);
  LinkSession session(link, ReleaseOrder::Program);
  EnterProgramming(session, Entry::Program, InterruptedAfterReading(0, count));
  const std::size_t pageSize = link.Chip().pageSize;
  std::vector<std::uint8_t> answers;
  std::size_t done = 0;
  std::size_t taken = 0;  // pages whose answers are all in
  for (std::size_t queued = 0; queued < starts.size();) {
    link.QueueReadPage(starts[queued]);
    ++queued;
    const std::vector<std::uint8_t> values =
        link.TakeAnswers(queued == starts.size() ? ProgrammerLink::Answers::All : ProgrammerLink::Answers::Ready);
    if (values.empty()) continue;
    session.CheckConnection();  // a byte read from a link that failed is not the chip's
    answers.insert(answers.end(), values.begin(), values.end());
    std::size_t used = 0;
    for (; taken < queued && answers.size() - used >= pageSize; ++taken, used += pageSize) {
      const std::vector<std::uint8_t> page(answers.begin() + static_cast<std::ptrdiff_t>(used),
                                           answers.begin() + static_cast<std::ptrdiff_t>(used + pageSize));
      done += each(taken, page);
      if (observer) observer->ByteListed(done, count);
    }
    answers.erase(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(used));
    session.StopIfInterrupted([&] { return InterruptedAfterReading(done, count); });
  }
  if (taken != starts.size()) {
    session.CheckConnection();  // a lost link is what it is, not a short answer
    throw DrelvanError(link.Name() + ": the programmer answered " + std::to_string(taken * pageSize + answers.size()) +
                       " of the " + std::to_string(starts.size() * pageSize) + " bytes of the pages read");
  }
  session.Finish();
}

}  // namespace

std::vector<std::uint8_t> RunReadJob(ProgrammerLink& link, const MemoryArea& area,
                                     JobObserver* observer) {
  std::vector<std::uint8_t> bytes(area.size);
  if (MovesPages(link, area.memory)) {
    const std::size_t pageSize = link.Chip().pageSize;
    std::vector<std::uint16_t> starts;
    for (std::size_t start = 0; start < area.size; start += pageSize) starts.push_back(static_cast<std::uint16_t>(start));
    ReadPages(
        link, starts, area.size,
        [&](std::size_t page, const std::vector<std::uint8_t>& values) {
          const std::size_t from = page * pageSize;
          const std::size_t n = std::min(pageSize, area.size - from);
          std::copy_n(values.begin(), n, bytes.begin() + static_cast<std::ptrdiff_t>(from));
          return n;
        },
        observer);
    return bytes;
  }
  ReadEach(link, area.memory, area.size, nullptr, [&](std::size_t i, std::uint8_t value) { bytes[i] = value; },
           observer);
  return bytes;
}

VerifyResult RunVerifyJob(ProgrammerLink& link, const MemoryArea& area,
                          const AddressedBytes& expected, JobObserver* observer) {
  std::vector<std::uint16_t> addresses;
  addresses.reserve(expected.size());
  for (const AddressedByte& byte : expected) addresses.push_back(byte.address);

  VerifyResult result;
  result.misoWire = link.Abilities().misoWire;
  bool oneValue = true;
  std::uint8_t firstValue = 0;
  const auto compare = [&](std::size_t i, std::uint8_t value) {
    if (i == 0) firstValue = value;
    oneValue = oneValue && value == firstValue;
    ++result.compared;
    if (value != expected[i].value) {
      if (result.mismatches++ < MismatchesKept) result.first.push_back({expected[i].address, value, expected[i].value});
    }
  };
  if (MovesPages(link, area.memory)) {
    // Whole pages are read, and only the file's bytes in them compared, in address order.
    const CodePages pages(expected, link.Chip().pageSize);
    std::vector<std::uint16_t> starts;
    for (const CodePages::Page& page : pages.Pages()) starts.push_back(page.start);
    std::size_t next = 0;  // the file's next byte to compare
    ReadPages(
        link, starts, expected.size(),
        [&](std::size_t page, const std::vector<std::uint8_t>& values) {
          const std::size_t first = next;
          const std::uint16_t start = starts[page];
          for (; next < expected.size() && expected[next].address - start < static_cast<int>(values.size()); ++next) {
            compare(next, values[expected[next].address - start]);
          }
          return next - first;
        },
        observer);
  } else {
    ReadEach(link, area.memory, addresses.size(), addresses.data(), compare, observer);
  }
  if (result.compared >= 2 && oneValue) result.oneValue = firstValue;
  return result;
}

}  // namespace drelvan
