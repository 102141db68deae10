#pragma once

#include <optional>
#include <vector>

#include "links/bitbang/ChipPins.h"
#include "port/SerialLines.h"

namespace drelvan {

// The chip's pins on a serial port's lines: DTR drives its reset, RTS its serial clock, the
// transmit line its data input (a break in progress holds it low), and CTS, where the four-wire
// layout has it, carries its MISO. Each pin change is one line change, each read one read of CTS
// at once.
class SerialPins : public ChipPins {
 public:
  explicit SerialPins(SerialLines& lines) : lines_(lines) {}

  void SetReset(bool high) override { lines_.SetDtr(high); }
  void SetClock(bool high) override { lines_.SetRts(high); }
  void SetDataIn(bool high) override { lines_.SetBreak(!high); }
  void QueueDataOut() override { lines_.QueueCtsRead(); }
  std::vector<bool> TakeDataOut() override { return lines_.TakeCtsReads(); }
  bool BatchesReads() const override { return false; }
  void StartClock() override { lines_.StartTimer(); }
  double ElapsedMs() override { return lines_.ElapsedMs(); }
  void Delay(double ms) override { lines_.DelayMs(ms); }
  int FailedOperations() const override { return lines_.FailedLineOperations(); }
  const std::optional<LineFailure>& FirstFailure() const override { return lines_.FirstLineFailure(); }
  bool Stalled() const override { return lines_.Stalled(); }
  InterruptRequest& Interrupt() override { return lines_.Interrupt(); }

  SerialLines& Lines() { return lines_; }

 private:
  SerialLines& lines_;
};

}  // namespace drelvan
