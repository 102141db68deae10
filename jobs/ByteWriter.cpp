#include "jobs/ByteWriter.h"

#include "base/DrelvanError.h"
#include "jobs/HexText.h"

namespace drelvan {

bool ByteWriter::Write(std::uint16_t address, std::uint8_t data) {
  lastWaited_ = false;
  if (options_.skipErased && data == 0xFF) return false;
  ++sent_;
  if (!options_.poll) {
    memory_ == Memory::Code ? WriteCodeByte(lines_, address, data) : WriteDataByte(lines_, address, data);
    lastWaited_ = true;
    return true;
  }
  SendWrite(lines_, memory_, address, data);
  if (PollWrite(lines_, memory_, address, data, PollLimitMs, pollsAhead_) == PollResult::StillBusy) {
    const std::string where = (memory_ == Memory::Data ? "EEPROM " : "") + AddressToHex(address);
    throw DrelvanError("DATA polling: the write of " + ByteToHex(data) + " to " + where +
                       " had not ended after 5 ms (a chip slower than that, or a byte that does not take)");
  }
  return true;
}

void ByteWriter::FurtherWait(double ms) {
  if (lastWaited_) lines_.DelayMs(ms);
}

}  // namespace drelvan
