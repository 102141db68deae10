#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "port/ftdi/FtdiPlatform.h"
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
};

// What an emulated adapter saw, for the tests and the benchmark.
struct Ft232rRecord {
  std::int64_t samples = 0;
  std::int64_t samplesAtDivisor = 0;  // those since the divisor was last set
  long opens = 0;  // its interface claimed
  long outTransfers = 0;
  long inTransfers = 0;
  std::size_t mostTxHeld = 0;  // the TX FIFO's highest fill
  std::int64_t stalledNs = 0;  // time the clock stood because the RX FIFO was full
  std::int64_t stalledNsAtDivisor = 0;  // of it since the divisor was last set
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
// clock that stops while the RX FIFO is full and that reads the pins before it sets each byte.
class EmulatedFt232r {
 public:
  static constexpr std::size_t TxFifo = 128;
  static constexpr std::size_t RxFifo = 256;
  static constexpr int PacketSize = 64;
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
    std::int64_t activeAt;   // the host controller starts on it
    std::int64_t expiresAt;  // its own timeout; -1 none
    bool cancelled = false;
  };
  void SetDivisor(std::uint16_t value, std::uint16_t index);
  bool Clocking() const;
  double DueTick(std::int64_t now) const;
  std::int64_t NextTick(std::int64_t now) const;
  void ClockSample(std::int64_t now);
  void SetPins(std::int64_t now, const LineLevels& lines);
  std::uint8_t ReadPins(std::int64_t now) const;
  Pending* Head(bool in);
  const Pending* Head(bool in) const;
  std::int64_t OutPacketAt(const Pending& p) const;
  std::int64_t InPacketAt(const Pending& p) const;
  void Finish(std::deque<Pending>& list, std::size_t at, int status, std::vector<libusb_transfer*>& done);

  Ft232rSetup setup_;
  Ft232rRecord record_;
  bool gone_ = false;
  bool hung_ = false;
  double rate_ = 9600;  // samples a second
  double nextTickNs_ = 0;
  std::int64_t stalledSince_ = 0;
  std::deque<std::uint8_t> tx_;
  std::deque<std::uint8_t> rx_;
  std::uint8_t outputs_ = 0;
  LineLevels lines_;
  std::int64_t busFreeAt_ = 0;
  std::int64_t lastInPacketAt_ = 0;
  std::deque<Pending> outs_;
  std::deque<Pending> ins_;
};

// The bus the stand-in for libusb-1.0 serves: the adapters plugged in and the emulated time.
class UsbBus {
 public:
  // A 64-byte packet, out or in, each holding the bus alone: 1 MB/s for both directions
  // together (FtdiUsbBytesPerSecond), what full-speed bulk transfers give in practice (12 Mbit/s
  // on the wire, less the tokens, handshakes and the host's scheduling), so that a sample clock
  // past about 492 000 a second waits for USB.
  static constexpr std::int64_t PacketNs = 64'000;
  static constexpr std::int64_t SubmitLatencyNs = 125'000;  // a transfer submitted reaches the bus
  static constexpr std::int64_t ControlNs = 1'000'000;      // a control transfer: its frame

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
