#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "port/Platform.h"

namespace drelvan {

// The FT232R's pins in synchronous bit-bang mode, as a stream of samples: each change of the
// output pins (ftdi_pin's DTR, RTS and TXD bits) sets the pins of the next sample, a wait becomes
// idle samples, and the inputs come back only when the stream goes out, in transfers, one round
// trip each time. So an input is not read but marked, and its level collected later; what is made
// is counted, and so is what has gone out. Nothing here knows a serial port or its mode string.
class FtdiPinStream {
 public:
  virtual ~FtdiPinStream() = default;

  // Opens the adapter and measures its clock; the output pins rest low but TXD, which rests high
  // (the lines of a serial port after its settings). False with the reason in LastError.
  virtual bool Open() = 0;
  // Sends what is made, waits for its inputs, and lets the adapter go.
  virtual void Close() = 0;
  // Why the last call that failed did (the open, or the stream lost: a transport that failed).
  virtual PortError LastError() const = 0;

  // The output pins' levels from the next sample on, as the chip is to see them (the stream turns
  // over what a level shifter inverts). Two changes with no wait between them each get a sample.
  // False when the stream is not open or lost.
  virtual bool SetPins(std::uint8_t levels) = 0;
  // At least ms of idle samples, whole samples; nothing for zero, negative or NaN.
  virtual void Idle(double ms) = 0;
  // The CTS input's level at this point of the stream is wanted (the level just set gets its
  // sample first).
  virtual void MarkInput() = 0;
  // Sends the stream and gives the levels of every mark since the last collection, in order;
  // nothing when the stream failed.
  virtual std::optional<std::vector<bool>> CollectMarks() = 0;
  // The levels of the first marks whose inputs have come back with the transfers so far, sending
  // nothing; CollectMarks gives those after them. Nothing on a stream that failed.
  virtual std::vector<bool> ArrivedMarks() = 0;
  // Sends what is made, the last change with it; false when it did not go out (the stream lost).
  virtual bool Send() = 0;
  // Samples made, and those gone out: a change made at Made() has reached the chip once Sent()
  // passes it.
  virtual std::int64_t Made() const = 0;
  virtual std::int64_t Sent() const = 0;
  // While on, no transfer ends: what is made meanwhile (a write instruction and its wait) reaches
  // the chip whole or not at all.
  virtual void KeepWhole(bool on) = 0;

  // The stream's clock: nanoseconds of samples made so far, at the rate measured.
  virtual std::int64_t NowNs() const = 0;
  // One sample (the shortest wait, of which every other is a whole number): at the rate measured
  // while open, otherwise at the rate the next open asks for.
  virtual double StepMs() const = 0;
  // Asks the next open for samples of ms (a crystal's short phase) where the adapter reaches it.
  virtual void PreferStepMs(double ms) = 0;
  // What a collection costs beyond its samples: the round trip to the adapter and back.
  virtual double RoundTripMs() const = 0;
};

}  // namespace drelvan
