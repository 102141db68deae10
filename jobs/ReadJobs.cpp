#include "jobs/ReadJobs.h"

#include <algorithm>
#include <string>

#include "jobs/FlashEntry.h"
#include "jobs/PortSession.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

namespace {

std::string InterruptedAfterReading(std::size_t read, std::size_t total) {
  return "interrupted after reading " + std::to_string(read) + " of " + std::to_string(total) + " bytes";
}

// Reads that go out together on lines that batch them: 48 reads are 3600 samples of the
// FT232R's stream, within one transfer, and 36 ms between two looks at an interrupt request.
constexpr std::size_t ReadsPerBatch = 48;

// Reads the addresses one after the other inside one entry of programming mode. A read has no
// write cycle to finish, so an interrupt stops it after any byte (after any batch of reads).
template <class Each>
void ReadEach(SerialLines& lines, const PortChoice& port, Memory memory, std::size_t count,
              const std::uint16_t* addresses, Each each, JobObserver* observer) {
  PortSession session(lines, port, ReleaseOrder::DataResetClock);
  EnterProgramming(lines, session, EntryLine::Clock, EntryLine::Reset, InterruptedAfterReading(0, count));
  const std::size_t batch = lines.BatchesCtsReads() ? ReadsPerBatch : 1;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(batch, count - done);
    for (std::size_t i = done; i < done + n; ++i) {
      QueueReadMemoryByte(lines, memory, addresses ? addresses[i] : static_cast<std::uint16_t>(i));
    }
    const std::vector<std::uint8_t> values = TakeQueuedBytes(lines);
    session.CheckConnection();  // a byte read from a port that failed is not the chip's
    for (std::size_t k = 0; k < n; ++k) {
      each(done + k, values[k]);
      if (observer) observer->ByteListed(done + k + 1, count);
    }
    done += n;
    session.StopIfInterrupted([&] { return InterruptedAfterReading(done, count); });
  }
  session.Finish();
}

}  // namespace

std::vector<std::uint8_t> RunReadJob(SerialLines& lines, const PortChoice& port, const MemoryArea& area,
                                     JobObserver* observer) {
  std::vector<std::uint8_t> bytes(area.size);
  ReadEach(lines, port, area.memory, area.size, nullptr, [&](std::size_t i, std::uint8_t value) { bytes[i] = value; },
           observer);
  return bytes;
}

VerifyResult RunVerifyJob(SerialLines& lines, const PortChoice& port, const MemoryArea& area,
                          const AddressedBytes& expected, JobObserver* observer) {
  std::vector<std::uint16_t> addresses;
  addresses.reserve(expected.size());
  for (const AddressedByte& byte : expected) addresses.push_back(byte.address);

  VerifyResult result;
  bool oneValue = true;
  std::uint8_t firstValue = 0;
  ReadEach(
      lines, port, area.memory, addresses.size(), addresses.data(),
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
