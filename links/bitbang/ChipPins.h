#pragma once

#include <optional>
#include <vector>

#include "base/InterruptRequest.h"
#include "port/LineFailure.h"

namespace drelvan {

// The chip's side of a bit-banging programmer: what each output does to the chip (its reset,
// its serial clock, its data input) and its data output read back, with the clock that paces
// them. The shifting code (BitBang.h, DataPolling.h) is written against this once; a serial
// port's lines (SerialPins) and the FT232R's pin stream (FtdiPins) each carry it their own way.
class ChipPins {
 public:
  virtual ~ChipPins() = default;

  // The chip's RST, SCK and MOSI to a level (true: high).
  virtual void SetReset(bool high) = 0;
  virtual void SetClock(bool high) = 0;
  virtual void SetDataIn(bool high) = 0;
  // A read of the chip's MISO whose level comes with the next TakeDataOut, in order. Where reads
  // are batched (BatchesReads) it is the level at this point of the stream, and nothing goes out
  // yet; elsewhere it is read at once. A read that failed counts as a failed operation and reads
  // as low.
  virtual void QueueDataOut() = 0;
  virtual std::vector<bool> TakeDataOut() = 0;
  // Whether queued reads wait for TakeDataOut: then reading ahead costs no round trip of its own,
  // and each look at the answers costs one.
  virtual bool BatchesReads() const = 0;
  // Whether the input MISO is read on reads high with nothing on it: the FT232R's CTS has a
  // pull-up, where a serial port's RS-232 receiver reads an open input as not asserted.
  virtual bool DataOutPulledUp() const { return false; }

  // The pins' clock: started once, read in milliseconds; a wait of at least ms on it.
  virtual void StartClock() = 0;
  virtual double ElapsedMs() = 0;
  virtual void Delay(double ms) = 0;

  // Operations that failed since the pins were opened, and the first of them with its cause.
  virtual int FailedOperations() const = 0;
  virtual const std::optional<LineFailure>& FirstFailure() const = 0;
  // A pin moves so slowly that every further change is time lost: the bytes being clocked out
  // stop at once instead of at the end of their instruction.
  virtual bool Stalled() const = 0;

  // The request that the job on these pins stop at its next safe point.
  virtual InterruptRequest& Interrupt() = 0;
};

}  // namespace drelvan
