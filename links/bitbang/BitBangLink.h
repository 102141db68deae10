#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "links/bitbang/BitBang.h"
#include "links/bitbang/PollPlan.h"
#include "links/bitbang/PortChoice.h"
#include "links/bitbang/WriteStream.h"
#include "port/SerialLines.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// The programmer on a serial port's lines, bit by bit: DTR drives the chip's reset, RTS its
// serial clock, the transmit line (moved only by starting and ending a break) its data input,
// and CTS, where the four-wire layout has it, carries the chip's MISO. Each job's entry and
// release are its own exact line sequence.
//
// The same link drives the FT232R's pins, whose platform makes a stream of samples of the line
// changes and waits and sends it in transfers, reading its pins back only then. There every look
// at an answer is a round trip: reads go out in batches, a polled write is polled only while
// that costs less than the fixed wait (PollPlan), and a write and its wait go out in one
// transfer. A serial port reads each answer at once and polls every write it is asked to.
class BitBangLink : public ProgrammerLink {
 public:
  // Reads that go out together on lines that batch them: 48 reads are 3600 samples of the
  // FT232R's stream, within one transfer, and 36 ms between two looks at an interrupt request.
  static constexpr std::size_t ReadsPerBatch = 48;

  // The port the link opens on the lines (COMn), which also names it in messages; misoWired: the
  // chip's MISO is on CTS; phaseMs: every clock phase and data set-up (CrystalPhaseMs for a
  // known crystal); streamWrites: on lines that batch their reads, polled writes are streamed
  // (WriteStream), which a job that knows the crystal, and so verifies, may ask for.
  BitBangLink(SerialLines& lines, PortChoice port, bool misoWired = true, double phaseMs = BitPhaseMs,
              bool streamWrites = false)
      : lines_(lines), port_(std::move(port)), misoWired_(misoWired), phaseMs_(phaseMs),
        streamWrites_(streamWrites), stream_(lines, phaseMs) {}

  std::string Name() const override { return port_.MessageName(); }
  LinkAbilities Abilities() const override;
  bool Open() override;
  std::string NotReadyReason() const override;
  void Close() override { lines_.ClosePort(); }
  void StartClock() override { lines_.StartTimer(); }
  double NowMs() override { return lines_.ElapsedMs(); }
  void Wait(double ms) override { lines_.DelayMs(ms); }
  void Enter(Entry entry) override;
  void Release(ReleaseOrder order) override;
  void Send(const Instruction& instruction) override;
  void QueueRead(const Instruction& read) override;
  std::vector<std::uint8_t> TakeAnswers(Answers which) override;
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) override;
  WriteOutcome SettleWrites() override;
  StreamedWrites Streamed() const override { return stream_.Report(); }
  std::int64_t Position() const override { return lines_.StreamMade(); }
  // A streamed byte has reached the chip once its answers say it is written.
  std::int64_t Delivered() const override { return std::min(lines_.StreamSent(), stream_.HeldFrom() - 1); }
  void Deliver() override;
  void CheckConnection() const override;
  bool Failed() const override { return lines_.FirstLineFailure().has_value(); }
  InterruptRequest& Interrupt() override { return lines_.Interrupt(); }

  SerialLines& Lines() { return lines_; }
  const PortChoice& Port() const { return port_; }
  double PhaseMs() const { return phaseMs_; }

 private:
  // The system's text for a message that already names the port.
  std::string Reason(const std::string& systemText) const;
  WriteOutcome WriteAndWait(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait);
  bool Streams() const { return streamWrites_ && misoWired_ && lines_.BatchesCtsReads(); }

  SerialLines& lines_;
  PortChoice port_;
  bool misoWired_;
  double phaseMs_;
  bool streamWrites_;
  WriteStream stream_;
  PollPlan plan_{0};        // on lines that batch their reads: which bytes to poll, and how
  std::size_t queued_ = 0;  // reads queued since the answers were last taken
};

}  // namespace drelvan
