#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "port/ftdi/FtdiPinStream.h"
#include "sim/LineTrace.h"

namespace drelvan {

// Passes every call on to the FT232R's pin stream and writes each change of the pins it took, and
// each CTS level it collected, into a trace as the lines they stand for (DTR, RTS, a break for
// TXD low), stamped with the stream's clock: a change just before the call, a read at its mark,
// so a trace shows it where it was made. The stream's own calls (sending, keeping whole, the
// counts, the round trip) pass through untouched, so a traced run goes out as an untraced one:
// the same transfers, the same bytes polled.
class TracingPinStream : public FtdiPinStream {
 public:
  TracingPinStream(FtdiPinStream& inner, LineTrace& trace);

  bool Open() override;
  void Close() override { inner_.Close(); }
  PortError LastError() const override { return inner_.LastError(); }
  bool SetPins(std::uint8_t levels) override;
  void Idle(double ms) override { inner_.Idle(ms); }
  void MarkInput() override;
  std::optional<std::vector<bool>> CollectMarks() override;
  std::vector<bool> ArrivedMarks() override;
  bool Send() override { return inner_.Send(); }
  std::int64_t Made() const override { return inner_.Made(); }
  std::int64_t Sent() const override { return inner_.Sent(); }
  void KeepWhole(bool on) override { inner_.KeepWhole(on); }
  std::int64_t NowNs() const override { return inner_.NowNs(); }
  double StepMs() const override { return inner_.StepMs(); }
  void PreferStepMs(double ms) override { inner_.PreferStepMs(ms); }
  double RoundTripMs() const override { return inner_.RoundTripMs(); }

 private:
  FtdiPinStream& inner_;
  LineTrace& trace_;
  std::uint8_t levels_ = 0;  // the pins as the stream last took them
  struct Mark {
    std::int64_t ticks;
    std::size_t eventsBefore;
  };
  std::vector<Mark> marks_;  // the reads still to be collected
};

}  // namespace drelvan
