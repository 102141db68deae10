#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/InterruptRequest.h"
#include "links/bitbang/ChipPins.h"
#include "port/Platform.h"
#include "port/ftdi/FtdiPinStream.h"

namespace drelvan {

// The chip's pins on an FT232R's pin stream: DTR drives its reset, RTS its serial clock, TXD its
// data input and CTS carries its MISO. A change sets the next sample, a delay makes idle samples,
// a read marks the stream and its level comes back with the transfers: reads are batched, and an
// instruction goes out with all its reads in one transfer. A stream that fails is a lost
// connection from then on, as an unplugged serial adapter is.
class FtdiPins : public ChipPins {
 public:
  explicit FtdiPins(FtdiPinStream& stream) : FtdiPins(stream, ownInterrupt_) {}
  FtdiPins(FtdiPinStream& stream, InterruptRequest& interrupt) : stream_(stream), interrupt_(interrupt) {}
  FtdiPins(const FtdiPins&) = delete;
  FtdiPins& operator=(const FtdiPins&) = delete;

  // Opens the adapter (closing it first if it is open), the pins at rest; false with the reason
  // in OpenError.
  bool Open();
  const PortError& OpenError() const { return openError_; }
  void Close();

  void SetReset(bool high) override;
  void SetClock(bool high) override;
  void SetDataIn(bool high) override;
  void QueueDataOut() override;
  std::vector<bool> TakeDataOut() override;
  bool BatchesReads() const override { return true; }
  bool DataOutPulledUp() const override { return true; }
  void StartClock() override;
  double ElapsedMs() override;
  void Delay(double ms) override { stream_.Idle(ms); }
  int FailedOperations() const override { return failedOperations_; }
  const std::optional<LineFailure>& FirstFailure() const override { return firstFailure_; }
  // A pin change is a sample: never slow.
  bool Stalled() const override { return false; }
  InterruptRequest& Interrupt() override { return interrupt_; }

  // A read at once: a mark collected at once (there is no other way to read on the stream).
  bool ReadDataOut();
  // The levels of the first queued reads whose inputs have come back with the transfers so far,
  // sending nothing; TakeDataOut gives the rest.
  std::vector<bool> TakeArrivedDataOut();
  // Sends what is made, the last change with it; a stream that did not go out is a lost
  // connection.
  void Send();
  // Where the stream stands and how far it has gone out (FtdiPinStream::Made, Sent), and a
  // stretch that goes out in one transfer.
  std::int64_t Made() const { return stream_.Made(); }
  std::int64_t Sent() const { return stream_.Sent(); }
  void KeepWhole(bool on) { stream_.KeepWhole(on); }
  double RoundTripMs() const { return stream_.RoundTripMs(); }
  FtdiPinStream& Stream() { return stream_; }

 private:
  void Change(std::uint8_t pin, bool high, LineChange as);
  void Failed(LineFailure failure);
  void ReadFailed(const PortError& error);

  FtdiPinStream& stream_;
  InterruptRequest ownInterrupt_;
  InterruptRequest& interrupt_;
  std::uint8_t levels_ = 0;
  // The stream's counter is in nanoseconds; until StartClock, the tick the serial lines assume
  // before theirs starts, so that the pins time a job exactly as the lines over a counter do.
  double msPerTick_ = 0.000838;
  std::int64_t timerStart_ = 0;
  std::size_t marked_ = 0;  // reads left to the stream to collect
  int failedOperations_ = 0;
  std::optional<LineFailure> firstFailure_;
  PortError openError_;
};

}  // namespace drelvan
