#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace drelvan {

// The pins of an FT232R in synchronous bit-bang mode, as bits of one sample.
namespace ftdi_pin {
inline constexpr std::uint8_t Txd = 0x01;  // D0: the chip's MOSI
inline constexpr std::uint8_t Rxd = 0x02;  // D1: not wired
inline constexpr std::uint8_t Rts = 0x04;  // D2: the chip's SCK
inline constexpr std::uint8_t Cts = 0x08;  // D3: the chip's MISO (an input)
inline constexpr std::uint8_t Dtr = 0x10;  // D4: the chip's RST
// The pins the programmer drives; every other pin is an input.
inline constexpr std::uint8_t Outputs = Txd | Rts | Dtr;
}  // namespace ftdi_pin

// The FT232R on USB: vendor and product, as libftdi1 opens it and sysfs names it.
inline constexpr int FtdiVendorId = 0x0403;
inline constexpr int Ft232rProductId = 0x6001;

// The samples a second wanted: 10 us each at most. The adapter is set to the fastest rate it
// measures at or below this (FtdiCalibration.h), and the stream is timed at the rate measured.
inline constexpr std::int64_t FtdiSampleRate = 100'000;
// What full-speed USB carries for the adapter, out and in together, at best: 19 bulk packets of
// 64 bytes in each 1 ms frame, 1.216 MB/s. A sample costs one byte out and, its inputs coming
// back in 64-byte packets of 62, 64/62 of a byte in, so the clock can run at no more than about
// 598 000 samples a second before it waits for USB.
inline constexpr double FtdiUsbBytesPerSecond = 19 * 64 * 1000.0;
inline constexpr double FtdiUsbSampleCeiling = FtdiUsbBytesPerSecond / (1 + 64.0 / 62);
// The fastest rate a stream is calibrated to (a crystal's short phases ask for more): a third
// under that ceiling, 12.7 of a frame's 19 packets. The ceiling is a free bus with a host that
// keeps its transfers queued, not a promise: another device on it, a hub or a host slow to queue
// its transfers gives less. A clock close to the ceiling would then wait for USB at times: the
// calibration would measure USB's pace mixed with the clock's (and refuse the rate, losing all
// its gain), and a job's samples would come irregularly, the stream's count no longer its time
// (never shorter, but the polls' reads no longer where they were planned).
inline constexpr std::int64_t FtdiMostSampleRate = 400'000;
// A transfer's deadline allows for samples this slow; a calibration ends far above it.
inline constexpr std::int64_t FtdiSlowestRate = 10'000;
// A transfer on a full-speed USB bus and its inputs back: the adapter answers at its next frame
// at the soonest (its latency timer set to 1 ms), so at least about 1 ms on top of its samples.
inline constexpr double FtdiRoundTripMs = 1.0;

// The inputs one 64-byte IN packet carries after its two modem-status bytes.
inline constexpr double FtdiPacketInputs = 62;

// When a calibration stream went to the driver and when its inputs came back, piece by piece
// (FtdiTransport::WriteTimed). A host slow to run its threads (a loaded machine) is late to hand a stream over and
// late to see its last inputs, by a different delay each time; the time the stream was handed
// over, taken by the thread that hands it, and the earliest end the arrivals point to do not
// carry those delays.
struct FtdiArrival {
  std::size_t inputs = 0;  // the inputs back so far
  std::int64_t ns = 0;     // the transport's clock once the host had them
};
struct FtdiStreamTimes {
  std::int64_t handedNs = 0;  // the transport's clock right before the driver was given the stream
  std::vector<FtdiArrival> arrivals;  // in order; the last holds every input
};
// How an FT232R in synchronous bit-bang mode is reached. The adapter clocks out each sample
// written, at its own rate, and reads all its pins once per sample: one input sample for every
// sample written, in order. Every failure is a DrelvanError.
class FtdiTransport {
 public:
  virtual ~FtdiTransport() = default;
  // Clocks the samples out and gives back the input sample of each.
  virtual std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) = 0;
  // As Write, and when the stream went and its inputs came back. A transport that can tell only
  // when its Write returned gives that as the one arrival; one that reads its inputs piece by
  // piece (FTDI's D2XX, in the thread that hands the stream over) gives each.
  virtual std::vector<std::uint8_t> WriteTimed(const std::vector<std::uint8_t>& samples, FtdiStreamTimes& times) {
    times = FtdiStreamTimes{};
    times.handedNs = NowNs();
    std::vector<std::uint8_t> inputs = Write(samples);
    times.arrivals.push_back(FtdiArrival{samples.size(), NowNs()});
    return inputs;
  }
  // The stream's way, pipelined: Start has the samples clocked out after those started before
  // and may return before they are; Collect gives back the inputs of the oldest started and not
  // yet collected, waiting for them. Up to MostTransfersInFlight transfers may stand started and
  // not collected, so the adapter clocks the next while the last one's inputs come back instead
  // of standing for a round trip between them. A transport that keeps one transfer at a time
  // writes at Start and keeps the inputs for Collect.
  virtual void Start(const std::vector<std::uint8_t>& samples) { written_.push_back(Write(samples)); }
  virtual std::vector<std::uint8_t> Collect();
  virtual std::size_t MostTransfersInFlight() const { return 1; }
  // Gives the driver this baud figure, as its own call takes it (libftdi1 scales it by 4 in
  // bit-bang mode, FTDI's D2XX does not): which sample rate follows is for the calibration to
  // measure.
  virtual void SetBaudRate(int baud) = 0;
  // The clock the transport's deadlines and the calibration are timed on (FtdiClock).
  virtual std::int64_t NowNs() = 0;
  // How much later than the adapter's last sample a Write may return, beyond what every Write
  // costs alike: a USB frame (and the latency timer's millisecond) on a real adapter.
  virtual std::int64_t WriteEndUncertaintyNs() const { return 1'000'000; }
  // The calibration is over: what is written from now on is the job's stream.
  virtual void StreamStarts() {}
  // Leaves bit-bang mode with the pins at rest and lets the device go. Called once, also after
  // a failed write; it does not throw.
  virtual void Close() noexcept = 0;

 private:
  std::deque<std::vector<std::uint8_t>> written_;  // inputs of the transfers Start wrote at once
};

// Opens a transport, or throws a DrelvanError that says why it could not.
using FtdiOpener = std::function<std::unique_ptr<FtdiTransport>()>;

// The time, in nanoseconds from any start, that a transport's deadlines and the adapter's pace
// are measured in: the steady clock for a real adapter, emulated time for an emulated one.
using FtdiClock = std::function<std::int64_t()>;
std::int64_t SteadyClockNs();

// The first FT232R (0403:6001) through libftdi1, or the one with this serial number, set to
// synchronous bit-bang with the output pins driven, its rate still to be calibrated; its
// deadlines on this clock. A build without libftdi1 throws "this build has no FT232R support
// (libftdi1)".
std::unique_ptr<FtdiTransport> OpenLibFtdiTransport(const std::string& serial, FtdiClock clock = SteadyClockNs);
// Whether this build can reach an FT232R at all.
bool HaveLibFtdi();

}  // namespace drelvan
