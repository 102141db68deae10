#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/ftdi/FtdiCalibration.h"
#include "port/ftdi/FtdiTransport.h"
#include "port/ftdi/FtdiInversion.h"
#include "port/ftdi/FtdiPinStream.h"

namespace drelvan {

// The pin stream of an FT232R in synchronous bit-bang mode, whose clock is the sample clock. The
// open calibrates the adapter (CalibrateFtdi) to at most FtdiSampleRate, or to the faster rate
// asked for (PreferStepMs) where the adapter reaches it, and the stream is timed at
// the rate it measured: a change of the pins sets the next sample; a wait becomes idle
// samples of at least its length; the counter (in nanoseconds) is the samples made so far at the
// measured rate. A long transfer that comes back sooner than its samples take at that rate
// means a clock faster than measured, and ends the stream. The samples go out in chunks the
// adapter can buffer. The adapter reads its pins just before it sets each sample, so the
// input that comes back with sample k holds CTS as it stood at the end of sample k-1: a CTS read
// marks the sample count and takes its level from the input of the next sample, once the stream
// has gone out. (Were the pins read just after, that input would still hold the same bit: the
// sample after a read raises the clock, and the chip's MISO keeps its bit until the next fall.)
// Reads are batched: the stream goes out when the marks are collected, when a chunk is full, or
// when asked to (Send, the last change included). A
// transport that fails ends the stream: from then on every change and collection fails as a lost
// connection, and waits still pass on the counter. A stretch kept whole (a write and its wait)
// goes out in one transfer: the chunk it would end in waits for its end, so a lost transfer never
// leaves the chip with a write instruction whose wait did not follow. The transfers are
// pipelined: a full chunk is started and the next one made while it clocks, up to the
// transport's MostTransfersInFlight, so the adapter runs from one chunk into the next without
// standing for a round trip; only a collection of reads, a send asked for and the close wait for
// every input to be back. A sample counts as sent (Sent) once its input is back.
class FtdiSampleStream : public FtdiPinStream {
 public:
  static constexpr std::size_t ChunkSamples = 4096;
  // A stretch kept whole (KeepWhole) may take a chunk past ChunkSamples, up to this.
  static constexpr std::size_t MostChunkSamples = 2 * ChunkSamples;

  // name: how the errors name the adapter ("ftdi", "ftdi:SERIAL").
  FtdiSampleStream(FtdiOpener opener, std::string name, FtdiInversion inversion = {});
  ~FtdiSampleStream() override;

  bool Open() override;
  void Close() override;
  PortError LastError() const override { return lastError_; }
  bool SetPins(std::uint8_t levels) override;
  void Idle(double ms) override;
  void MarkInput() override;
  std::optional<std::vector<bool>> CollectMarks() override;
  std::vector<bool> ArrivedMarks() override;
  bool Send() override;
  std::int64_t Made() const override { return samples_; }
  std::int64_t Sent() const override { return sent_; }
  void KeepWhole(bool on) override;
  std::int64_t NowNs() const override { return static_cast<std::int64_t>(counterNs_); }
  double StepMs() const override { return 1000.0 / (transport_ ? rate_ : askedRate_); }
  // The next open asks for one sample in ms where that is faster than FtdiSampleRate, up to
  // FtdiMostSampleRate; it falls back to FtdiSampleRate where the adapter does not reach it.
  void PreferStepMs(double ms) override;
  double RoundTripMs() const override { return FtdiRoundTripMs; }

  // What the stream has done: transfers sent, the sample count at each CTS read (its mark), and
  // the sample count at each collection of the marks.
  std::size_t Transfers() const { return transfers_; }
  const std::vector<std::int64_t>& CtsReadsAt() const { return ctsReadsAt_; }
  const std::vector<std::int64_t>& CollectionsAt() const { return collectionsAt_; }
  std::int64_t SamplesSent() const { return sent_; }
  // The sample count after each of the stream's transfers (the calibration's are not the stream's).
  const std::vector<std::int64_t>& TransferEnds() const { return transferEnds_; }
  // The samples a second the stream is timed at: the rate measured at the last open, or
  // FtdiSampleRate before any; and that calibration.
  double SampleRate() const { return rate_; }
  // The samples a second the next open asks for.
  double AskedSampleRate() const { return askedRate_; }
  const FtdiCalibration& Calibration() const { return calibration_; }

 private:
  // Transfers of at least this many samples together are timed against the measured rate, and
  // may come back no sooner than this share of their samples' time.
  static constexpr std::size_t PacedChunkSamples = 2000;
  static constexpr double PaceTolerance = 0.9;

  // A transfer started and not yet collected: its first sample and its length.
  struct InFlight {
    std::int64_t first;
    std::size_t count;
  };

  bool Usable();
  void Push(std::size_t count);
  // Starts the first count samples queued, collecting the oldest transfers first where the
  // transport holds no more.
  void Send(std::size_t count);
  // Takes the oldest transfer's inputs back: the marks' levels, its pace.
  void CollectOldest();
  // Everything queued goes out and comes back.
  void Flush();
  void CheckPace(std::size_t count, std::int64_t tookNs) const;
  void Lost(const std::string& reason);
  bool Fail(PortErrorKind kind, const std::string& reason);

  FtdiOpener opener_;
  std::string name_;
  FtdiInversion inversion_;
  std::unique_ptr<FtdiTransport> transport_;
  bool broken_ = false;
  std::uint8_t levels_ = ftdi_pin::Txd;  // the output pins as the chip is to see them: at rest
  bool changed_ = false;  // the lines changed since the last sample made
  bool whole_ = false;    // the samples made now are to go out with those after them
  std::vector<std::uint8_t> queue_;
  std::int64_t samples_ = 0;
  std::int64_t started_ = 0;  // samples handed to the transport
  std::int64_t sent_ = 0;     // samples whose inputs are back
  std::deque<InFlight> inFlight_;
  // The transfers started one behind the other since none was in flight: when the first
  // started, and the samples of those collected since.
  std::int64_t runStartNs_ = 0;
  std::size_t runSamples_ = 0;
  std::vector<std::int64_t> marks_;  // the samples whose input holds a wanted CTS level
  std::vector<bool> markLevels_;     // the levels of the first marks, as their samples came back
  std::size_t transfers_ = 0;
  std::vector<std::int64_t> transferEnds_;
  double rate_ = FtdiSampleRate;
  double askedRate_ = FtdiSampleRate;
  double counterNs_ = 0;
  FtdiCalibration calibration_;
  std::vector<std::int64_t> ctsReadsAt_;
  std::vector<std::int64_t> collectionsAt_;
  PortError lastError_;
};

}  // namespace drelvan
