#pragma once

#include <cstddef>
#include <cstdint>

#include "port/SerialLines.h"
#include "protocol/Instructions.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

// How a writing job puts each byte into the chip.
struct FlashOptions {
  // The chip was erased just before: an erased cell holds FF, so an FF is not sent at all.
  bool skipErased = false;
  // End each write when DATA polling says it is over, instead of after the fixed 5 ms. Needs the
  // chip's MISO on CTS.
  bool poll = false;
};

// The longest a polled write may take: the fixed wait a byte gets without polling.
inline constexpr double PollLimitMs = ByteWriteMs;

// Writes the bytes of one job, in code memory or EEPROM, as the options say, and counts those
// that went out.
class ByteWriter {
 public:
  ByteWriter(SerialLines& lines, Memory memory, const FlashOptions& options)
      : lines_(lines), memory_(memory), options_(options) {}

  // Sends the write instruction and waits it out: 5 ms, or polling until the chip has written
  // the byte. False when the byte was not sent (an FF on an erased chip). Throws DrelvanError
  // naming the address when a polled write has not ended after 5 ms. When the port fails while
  // polling, the poll ends and the job's connection check reports it.
  bool Write(std::uint16_t address, std::uint8_t data);
  // A job's own further wait after each byte (flash-bin's 5 ms): only a byte written with the
  // fixed waits takes it.
  void FurtherWait(double ms);

  std::size_t Sent() const { return sent_; }

 private:
  SerialLines& lines_;
  Memory memory_;
  FlashOptions options_;
  bool lastWaited_ = false;  // the last byte went out with the fixed wait
  int pollsAhead_ = 1;       // reads a poll sends before it looks (see PollWrite)
  std::size_t sent_ = 0;
};

}  // namespace drelvan
