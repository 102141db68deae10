#include "port/ftdi/FtdiSampleStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/DrelvanError.h"

namespace drelvan {

std::int64_t SteadyClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<std::uint8_t> FtdiTransport::Collect() {
  if (written_.empty()) throw DrelvanError("FT232R: inputs collected of a transfer never started");
  std::vector<std::uint8_t> input = std::move(written_.front());
  written_.pop_front();
  return input;
}

namespace {

// The pins at rest, as a serial port's lines after its settings: DTR and RTS low, no break.
constexpr std::uint8_t RestLevels = ftdi_pin::Txd;

}  // namespace

FtdiSampleStream::FtdiSampleStream(FtdiOpener opener, std::string name, FtdiInversion inversion)
    : opener_(std::move(opener)), name_(std::move(name)), inversion_(inversion) {}

FtdiSampleStream::~FtdiSampleStream() {
  if (transport_) transport_->Close();
}

bool FtdiSampleStream::Fail(PortErrorKind kind, const std::string& reason) {
  lastError_ = {kind, reason};
  return false;
}

void FtdiSampleStream::Lost(const std::string& reason) {
  broken_ = true;
  queue_.clear();
  inFlight_.clear();
  marks_.clear();
  markLevels_.clear();
  Fail(PortErrorKind::Gone, reason);
}

bool FtdiSampleStream::Usable() {
  if (!transport_) return Fail(PortErrorKind::Other, "no port: the adapter is not open");
  // The stream's reason stays as the last error.
  return !broken_;
}

bool FtdiSampleStream::Open() {
  if (transport_) return Fail(PortErrorKind::Other, name_ + ": the adapter is already open");
  try {
    transport_ = opener_();
    // The lines at rest while the adapter's clock is measured.
    const std::uint8_t idle = FtdiSample(RestLevels, inversion_);
    if (askedRate_ > FtdiSampleRate) {
      // An adapter that cannot clock that fast (paced by USB there, a divisor that does not get
      // there) still runs the job at the usual rate: slower, one longer sample a phase.
      try {
        calibration_ = CalibrateFtdi(*transport_, idle, askedRate_);
      } catch (const DrelvanError& error) {
        calibration_ = CalibrateFtdi(*transport_, idle, FtdiSampleRate);
        calibration_.fasterAsked = askedRate_;
        calibration_.fasterRefused = error.what();
      }
    } else {
      calibration_ = CalibrateFtdi(*transport_, idle, FtdiSampleRate);
    }
  } catch (const DrelvanError& error) {
    if (transport_) transport_->Close();
    transport_.reset();
    return Fail(PortErrorKind::Other, error.what());
  }
  rate_ = calibration_.rate;
  transport_->StreamStarts();
  // A stream lost before made samples that never went out: the new one starts where the counter
  // stands, so each mark still finds its own sample's input.
  broken_ = false;
  queue_.clear();
  inFlight_.clear();
  marks_.clear();
  markLevels_.clear();
  sent_ = started_ = samples_;
  // As a serial port after its settings: DTR and RTS low, no break.
  levels_ = RestLevels;
  changed_ = true;
  return true;
}

void FtdiSampleStream::PreferStepMs(double ms) {
  const double rate = ms > 0 ? 1000.0 / ms : 0;
  askedRate_ = std::clamp(rate, static_cast<double>(FtdiSampleRate), static_cast<double>(FtdiMostSampleRate));
}

void FtdiSampleStream::Push(std::size_t count) {
  const std::uint8_t sample = FtdiSample(levels_, inversion_);
  changed_ = false;
  samples_ += static_cast<std::int64_t>(count);
  counterNs_ += static_cast<double>(count) * 1e9 / rate_;
  if (broken_) return;
  while (count > 0) {
    // A chunk that is full in the middle of a stretch kept whole waits for the stretch's end.
    const std::size_t chunk = whole_ ? MostChunkSamples : ChunkSamples;
    const std::size_t room = chunk - queue_.size();
    const std::size_t n = count < room ? count : room;
    queue_.insert(queue_.end(), n, sample);
    count -= n;
    if (queue_.size() == chunk) Send(chunk);
    if (broken_) return;
  }
}

void FtdiSampleStream::KeepWhole(bool on) {
  whole_ = on;
  if (on) return;
  // The stretch has ended: a chunk held back for it goes out with its end.
  if (queue_.size() >= ChunkSamples) Send(queue_.size());
}

bool FtdiSampleStream::Send() {
  if (!transport_) return true;  // nothing made, nothing to send
  // The last change gets its sample, so that it goes out now too.
  if (changed_) Push(1);
  Flush();
  return !broken_;
}

void FtdiSampleStream::Send(std::size_t count) {
  if (count == 0 || broken_) return;
  std::vector<std::uint8_t> chunk(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
  bool starting = false;
  try {
    while (!inFlight_.empty() && inFlight_.size() >= transport_->MostTransfersInFlight()) CollectOldest();
    ++transfers_;
    starting = true;
    if (inFlight_.empty()) {
      runStartNs_ = transport_->NowNs();
      runSamples_ = 0;
    }
    inFlight_.push_back({started_, count});
    transport_->Start(chunk);
  } catch (const DrelvanError& error) {
    // What was started before a failed start may still have gone out whole: what comes back of
    // it counts as sent, so the listing shows every byte the chip received.
    if (starting) inFlight_.pop_back();
    try {
      while (!inFlight_.empty()) CollectOldest();
    } catch (const DrelvanError&) {
      // The first failure is the one reported.
    }
    Lost(error.what());
    return;
  }
  started_ += static_cast<std::int64_t>(count);
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
}

void FtdiSampleStream::CollectOldest() {
  const InFlight transfer = inFlight_.front();
  const std::vector<std::uint8_t> input = transport_->Collect();
  inFlight_.pop_front();
  if (input.size() != transfer.count) throw DrelvanError(name_ + ": the adapter sent back the wrong number of samples");
  // Transfers started one behind the other clock one after the other, so they are timed
  // together, from the first one's start: an input that comes back late only makes them slower.
  runSamples_ += transfer.count;
  CheckPace(runSamples_, transport_->NowNs() - runStartNs_);
  const std::int64_t end = transfer.first + static_cast<std::int64_t>(transfer.count);
  for (std::size_t i = markLevels_.size(); i < marks_.size() && marks_[i] < end; ++i) {
    const bool high = (input[static_cast<std::size_t>(marks_[i] - transfer.first)] & ftdi_pin::Cts) != 0;
    markLevels_.push_back(high != inversion_.cts);
  }
  sent_ = end;
  transferEnds_.push_back(sent_);
}

void FtdiSampleStream::CheckPace(std::size_t count, std::int64_t tookNs) const {
  // Short chunks are timed by the USB round trip, not the clock.
  if (count < PacedChunkSamples) return;
  const double ms = static_cast<double>(tookNs) / 1e6;
  const double expectedMs = static_cast<double>(count) * 1000.0 / rate_;
  if (ms >= PaceTolerance * expectedMs) return;
  char text[200];
  std::snprintf(text, sizeof text,
                "FT232R: the adapter clocked %zu samples in %.1f ms, not %.1f ms: faster than the %.0f a second measured "
                "at the open",
                count, ms, expectedMs, rate_);
  throw DrelvanError(text);
}

void FtdiSampleStream::Flush() {
  Send(queue_.size());
  if (broken_) return;
  try {
    while (!inFlight_.empty()) CollectOldest();
  } catch (const DrelvanError& error) {
    Lost(error.what());
  }
}

bool FtdiSampleStream::SetPins(std::uint8_t levels) {
  if (!Usable()) return false;
  levels &= ftdi_pin::Outputs;
  if (levels == levels_) return true;
  // Two changes with no wait between them: the first still gets a sample of its own, so the chip
  // sees every state the driver made.
  if (changed_) Push(1);
  if (broken_) return false;
  levels_ = levels;
  changed_ = true;
  return !broken_;
}

void FtdiSampleStream::Idle(double ms) {
  // At least the wait asked for, in whole samples; the tolerance keeps 0.01 ms one sample.
  const double exact = ms * rate_ / 1000.0;
  if (!(exact > 0)) return;
  Push(static_cast<std::size_t>(std::ceil(exact - 1e-6)));
}

void FtdiSampleStream::MarkInput() {
  if (!transport_) return;  // collecting it fails
  // The level the driver just set gets its sample first: the read is of what follows from it.
  if (changed_) Push(1);
  ctsReadsAt_.push_back(samples_);
  if (!broken_) marks_.push_back(samples_);
}

std::optional<std::vector<bool>> FtdiSampleStream::CollectMarks() {
  if (!Usable()) {
    marks_.clear();
    markLevels_.clear();
    return std::nullopt;
  }
  // A mark's level comes back with the first sample made after it: if the caller has made none
  // since, the lines as they stand hold for one more.
  if (!marks_.empty() && marks_.back() >= samples_) Push(1);
  Flush();
  if (broken_) return std::nullopt;
  if (markLevels_.size() != marks_.size()) {
    Fail(PortErrorKind::Other, name_ + ": the stream went out without all the reads' samples");
    marks_.clear();
    markLevels_.clear();
    return std::nullopt;
  }
  collectionsAt_.push_back(samples_);
  std::vector<bool> levels = std::move(markLevels_);
  markLevels_.clear();
  marks_.clear();
  return levels;
}

std::vector<bool> FtdiSampleStream::ArrivedMarks() {
  if (!Usable()) return {};
  std::vector<bool> levels = std::move(markLevels_);
  markLevels_.clear();
  marks_.erase(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(levels.size()));
  return levels;
}

void FtdiSampleStream::Close() {
  if (!transport_) return;
  if (changed_) Push(1);
  Flush();
  marks_.clear();
  markLevels_.clear();
  transport_->Close();
  transport_.reset();
}

}  // namespace drelvan
