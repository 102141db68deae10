#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "port/ftdi/FtdiInversion.h"
#include "sim/CtsSource.h"
#include "sim/LineLevels.h"

struct libusb_transfer;

namespace drelvan::usbemu {

// How an emulated FT232R's sample clock follows the baud rate its divisor sets (3 MHz divided
// by the divisor). Published figures disagree, so the tests run under each.
enum class Ft232rClock {
  Nominal,   // one sample per baud
  Times4,    // four samples per baud
  Times16,   // sixteen per baud, as FTDI's notes say
  Quarter,   // a quarter of the baud rate: the figure libftdi1 was given, before its x4
  UsbPaced,  // a fixed rate whatever the divisor: paced by USB, not by the clock
};
const char* ClockName(Ft232rClock clock);

// What an emulated adapter is, what it is wired to, and how it fails.
struct Ft232rSetup {
  std::string serial = "EMU00001";
  Ft232rClock clock = Ft232rClock::Nominal;
  LineListener* device = nullptr;  // the chip on DTR, RTS and TXD
  CtsSource* cts = nullptr;        // its MISO on CTS; none: the pin floats high
  FtdiInversion inversion;
  bool accessDenied = false;  // its device node not the user's: no udev rule gives it to them
  // Counted from the divisor last set (the calibration sets it last, before the job's stream):
  std::int64_t unplugAfterSamples = -1;  // unplugged once it has clocked this many
  std::int64_t hangAfterSamples = -1;    // stops answering on USB once it has clocked this many
  // Unplugged as an IN transfer completes once it has clocked this many: that transfer ends with
  // what it holds, as it would have, and the host's next submission finds the adapter gone.
  std::int64_t unplugAtInEndAfterSamples = -1;
};

// What an emulated adapter saw, for the tests and the benchmark.
struct Ft232rRecord {
  std::int64_t samples = 0;
  std::int64_t samplesAtDivisor = 0;  // those since the divisor was last set
  std::int64_t divisorSetNs = 0;      // when it was (the calibration sets it last: the stream's start)
  long opens = 0;  // its interface claimed
  long outTransfers = 0;
  long inTransfers = 0;
  std::size_t mostTxHeld = 0;  // the TX FIFO's highest fill
  // Stalls: the clock stood while samples written to it were still to come, on a full RX FIFO
  // or with the TX FIFO run dry while an OUT transfer still held bytes (it waited for a frame or
  // a packet's turn on the bus). A clock that ran dry with nothing more written is the host's
  // wait, not a stall. Each counted once it ends, with the time from its missed edge.
  long stalls = 0;
  std::int64_t stalledNs = 0;
  long stallsAtDivisor = 0;  // of them since the divisor was last set
  std::int64_t stalledNsAtDivisor = 0;
  // Since the divisor was last set, between its first sample and its last: time the clock stood
  // for any reason (nothing to clock, a full RX FIFO).
  double standingNsAtDivisor = 0;
  std::vector<std::string> unknownRequests;
  std::vector<double> sampleRates;  // each divisor set, as the samples a second it gave
  int latencyMs = 16;
  int bitMode = 0;
  std::uint8_t bitMask = 0;
};

// The fixed sample rate of a clock paced by USB.
inline constexpr double UsbPacedRate = 48'000;

// One FT232R in synchronous bit-bang mode, on a full-speed bus with emulated time: the
// descriptors libftdi1 reads, its vendor requests, the TX FIFO (128 bytes) that takes 64-byte
// OUT packets, the RX FIFO (256 bytes) whose inputs go back in IN packets of two modem-status
// bytes and up to 62 inputs, sent when 62 are held or when the latency timer runs out, a sample
// clock that runs only while the TX FIFO holds a byte and the RX FIFO has room, and that reads
// the pins before it sets each byte. Its packets go in the bus's frames (UsbBus): a transfer
// submitted starts at the next frame, each packet takes one of the frame's 19 places, OUT and
// IN taking turns where both are ready; an OUT packet the TX FIFO has no room for is refused
// (NAK) and tried again at the next place, an IN endpoint with nothing to send answers NAK.
class EmulatedFt232r {
 public:
  static constexpr std::size_t TxFifo = 128;
  static constexpr std::size_t RxFifo = 256;
  static constexpr int PacketSize = 64;
  static constexpr std::size_t PacketInputs = PacketSize - 2;
  static constexpr std::uint16_t BcdDevice = 0x0600;

  explicit EmulatedFt232r(Ft232rSetup setup) : setup_(std::move(setup)) {}

  const Ft232rSetup& Setup() const { return setup_; }
  Ft232rSetup& Setup() { return setup_; }
  const Ft232rRecord& Record() const { return record_; }
  bool Gone() const { return gone_; }
  bool Hung() const { return hung_; }
  double SampleRate() const { return rate_; }

  // A vendor request on endpoint 0: the bytes it answers, or a negative libusb error.
  int Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
              unsigned char* data, std::uint16_t length, std::int64_t now);
  void Opened() { ++record_.opens; }

  // Bulk transfers in flight, in the order they were submitted.
  void Submit(libusb_transfer* transfer, std::int64_t now);
  bool Cancel(libusb_transfer* transfer);
  // The time of this adapter's next event after now, or -1 when nothing can happen.
  std::int64_t NextEvent(std::int64_t now) const;
  // Does what is due at now; completed transfers go to done.
  void Step(std::int64_t now, std::vector<libusb_transfer*>& done);
  // Pulled out: every transfer in flight ends with the device gone.
  void Unplug(std::vector<libusb_transfer*>& done);

 private:
  struct Pending {
    libusb_transfer* transfer;
    std::int64_t activeAt;   // the host controller starts on it: the frame after its submission
    std::int64_t expiresAt;  // its own timeout; -1 none
    bool cancelled = false;
  };
  void SetDivisor(std::uint16_t value, std::uint16_t index, std::int64_t now);
  bool Clocking() const;
  double DueTick(std::int64_t now) const;
  std::int64_t NextTick(std::int64_t now) const;
  void ClockSample(std::int64_t now);
  void SetPins(std::int64_t now, const LineLevels& lines);
  std::uint8_t ReadPins(std::int64_t now) const;
  Pending* Head(bool in);
  const Pending* Head(bool in) const;
  // The bus place (UsbBus::PlaceAt) of the next OUT or IN packet from now, or -1 for none.
  std::int64_t OutPlace(std::int64_t now) const;
  std::int64_t InPlace(std::int64_t now) const;
  std::int64_t FreePlaceFrom(std::int64_t at) const;
  void SendOut(std::vector<libusb_transfer*>& done);
  void SendIn(std::int64_t now, std::vector<libusb_transfer*>& done);
  bool Stalling() const;
  void Finish(std::deque<Pending>& list, std::size_t at, int status, std::vector<libusb_transfer*>& done);

  Ft232rSetup setup_;
  Ft232rRecord record_;
  bool gone_ = false;
  bool hung_ = false;
  double rate_ = 9600;  // samples a second
  double nextTickNs_ = 0;
  bool standIsStall_ = false;     // the clock, standing now, holds samples it cannot clock
  bool ranDryWhileWriting_ = false;  // the TX FIFO ran dry with an OUT transfer still unsent
  std::deque<std::uint8_t> tx_;
  std::deque<std::uint8_t> rx_;
  std::uint8_t outputs_ = 0;
  LineLevels lines_;
  std::int64_t lastPlace_ = -1;  // the last bus place a packet of this adapter took
  bool lastWasIn_ = false;
  std::int64_t lastInPacketAt_ = 0;  // the latency timer runs from here
  std::deque<Pending> outs_;
  std::deque<Pending> ins_;
};

// The bus the stand-in for libusb-1.0 serves: the adapters plugged in and the emulated time.
class UsbBus {
 public:
  // Full speed: 1 ms frames, each with room for at most 19 bulk packets of 64 bytes, out and in
  // together (1.216 MB/s, FtdiUsbBytesPerSecond), so that a sample clock past about 598 000 a
  // second waits for USB. A frame's places are spread evenly over it; a packet refused (NAK)
  // costs no place, so the figure is the bus at its best. Each adapter keeps its own count of
  // places: the tests stream through one adapter at a time.
  static constexpr std::int64_t FrameNs = 1'000'000;
  static constexpr std::int64_t PacketsPerFrame = 19;
  static constexpr std::int64_t ControlNs = FrameNs;  // a control transfer: its frame
  // The time of a bus place (counted from the first frame's first), and the first at or after t.
  static std::int64_t PlaceAt(std::int64_t place) {
    return place / PacketsPerFrame * FrameNs + place % PacketsPerFrame * FrameNs / PacketsPerFrame;
  }
  static std::int64_t FirstPlaceFrom(std::int64_t t);
  // The start of the first frame after t: where a transfer submitted at t may begin.
  static std::int64_t NextFrame(std::int64_t t) { return (t / FrameNs + 1) * FrameNs; }

  // The one bus of the process.
  static UsbBus& Get();

  EmulatedFt232r& Plug(Ft232rSetup setup);
  // Every adapter gone and the time back at zero: each test starts with an empty bus.
  void Reset();
  std::vector<EmulatedFt232r*> Present();
  std::int64_t NowNs() const { return now_; }

  // Runs the adapters until a transfer completes (its callback called) or until the time limit.
  void Run(std::int64_t untilNs, bool stopAtCompletion);
  // Runs until this flag is set or the time limit passes.
  void RunUntil(const int* completed, std::int64_t untilNs);
  void Submit(EmulatedFt232r& device, libusb_transfer* transfer);
  bool Cancel(EmulatedFt232r& device, libusb_transfer* transfer);
  void Unplug(EmulatedFt232r& device);

 private:
  void Deliver();
  std::vector<std::unique_ptr<EmulatedFt232r>> devices_;
  std::vector<libusb_transfer*> done_;
  std::int64_t now_ = 0;
};

}  // namespace drelvan::usbemu
