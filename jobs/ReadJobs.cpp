#include "jobs/ReadJobs.h"

#include <string>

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

}  // namespace

std::vector<std::uint8_t> RunReadJob(ProgrammerLink& link, const MemoryArea& area,
                                     JobObserver* observer) {
  std::vector<std::uint8_t> bytes(area.size);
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
  ReadEach(
      link, area.memory, addresses.size(), addresses.data(),
      [&](std::size_t i, std::uint8_t value) {
        if (i == 0) firstValue = value;
        oneValue = oneValue && value == firstValue;
        ++result.compared;
        if (value != expected[i].value) {
          if (result.mismatches++ < MismatchesKept) result.first.push_back({expected[i].address, value, expected[i].value});
        }
      },
      observer);
  if (result.compared >= 2 && oneValue) result.oneValue = firstValue;
  return result;
}

}  // namespace drelvan
