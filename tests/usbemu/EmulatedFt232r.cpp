#include "tests/usbemu/EmulatedFt232r.h"

#include <libusb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace drelvan::usbemu {

// The bus figure the product plans with is this bus's: 19 packets of 64 bytes a frame.
static_assert(UsbBus::PacketsPerFrame * EmulatedFt232r::PacketSize * (1'000'000'000 / UsbBus::FrameNs) ==
              FtdiUsbBytesPerSecond);

namespace {
constexpr double BaseClock = 3'000'000;  // 48 MHz / 16: the baud rate of divisor 1
constexpr std::uint8_t StatusModem = 0x01;
constexpr std::uint8_t StatusLine = 0x60;  // transmitter empty
}  // namespace

const char* ClockName(Ft232rClock clock) {
  switch (clock) {
    case Ft232rClock::Nominal: return "nominal";
    case Ft232rClock::Times4: return "x4";
    case Ft232rClock::Times16: return "x16";
    case Ft232rClock::Quarter: return "quarter";
    case Ft232rClock::UsbPaced: return "USB-paced";
  }
  return "?";
}

void EmulatedFt232r::SetDivisor(std::uint16_t value, std::uint16_t index, std::int64_t now) {
  // AN232B-05's encoding, as libftdi1 writes it for an R-type chip: 14 bits of whole divisor,
  // three bits of eighths (bits 14 and 15 of the value, bit 0 of the index) in a scrambled order.
  static constexpr int EighthsOfCode[8] = {0, 4, 2, 1, 3, 5, 6, 7};
  const int whole = value & 0x3FFF;
  const int code = ((value >> 14) & 0x3) | ((index & 0x1) << 2);
  double divisor = whole + EighthsOfCode[code] / 8.0;
  if (whole == 0 && code == 0) divisor = 1.0;         // 3 MBd
  else if (whole == 1 && code == 0) divisor = 1.5;    // 2 MBd
  const double baud = BaseClock / divisor;
  double rate = baud;
  switch (setup_.clock) {
    case Ft232rClock::Nominal: rate = baud; break;
    case Ft232rClock::Times4: rate = 4 * baud; break;
    case Ft232rClock::Times16: rate = 16 * baud; break;
    case Ft232rClock::Quarter: rate = baud / 4; break;
    case Ft232rClock::UsbPaced: rate = UsbPacedRate; break;
  }
  rate_ = std::min(rate, BaseClock);
  record_.samplesAtDivisor = 0;
  record_.divisorSetNs = now;
  record_.stallsAtDivisor = 0;
  record_.stalledNsAtDivisor = 0;
  record_.standingNsAtDivisor = 0;
  record_.sampleRates.push_back(rate_);
}

int EmulatedFt232r::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            unsigned char* data, std::uint16_t length, std::int64_t now) {
  if (gone_) return LIBUSB_ERROR_NO_DEVICE;
  if (hung_) return LIBUSB_ERROR_TIMEOUT;
  char text[96];
  std::snprintf(text, sizeof text, "type %02X request %02X value %04X index %04X", requestType, request, value, index);
  if (requestType == 0x40) {
    switch (request) {
      case 0x00:  // reset, or purge one buffer
        if (value == 0 || value == 1) rx_.clear();
        if (value == 0 || value == 2) tx_.clear();
        if (value > 2) break;
        return 0;
      case 0x01:  // modem control
      case 0x02:  // flow control
      case 0x04:  // data bits, parity, stop bits
      case 0x06:  // event character
      case 0x07:  // error character
        return 0;
      case 0x03:
        SetDivisor(value, index, now);
        return 0;
      case 0x09:
        record_.latencyMs = std::max(1, value & 0xFF);
        return 0;
      case 0x0B:
        record_.bitMask = static_cast<std::uint8_t>(value & 0xFF);
        record_.bitMode = value >> 8;
        // Out of bit-bang mode the pins are the serial port's again: the chip sees them let go.
        if (record_.bitMode == 0) SetPins(now, LineLevels{});
        if (record_.bitMode == 0 || record_.bitMode == 4) return 0;
        break;
      default: break;
    }
  } else if (requestType == 0xC0) {
    switch (request) {
      case 0x05:
        if (length < 2) break;
        data[0] = StatusModem;
        data[1] = StatusLine;
        return 2;
      case 0x0A:
        if (length < 1) break;
        data[0] = static_cast<std::uint8_t>(record_.latencyMs);
        return 1;
      case 0x0C:
        if (length < 1) break;
        data[0] = ReadPins(now);
        return 1;
      default: break;
    }
  }
  record_.unknownRequests.push_back(text);
  return LIBUSB_ERROR_PIPE;
}

std::uint8_t EmulatedFt232r::ReadPins(std::int64_t now) const {
  // The output pins read as driven; the inputs have pull-ups, CTS is the chip's MISO.
  const std::uint8_t mask = record_.bitMode == 4 ? record_.bitMask : 0;
  const bool miso = setup_.cts ? setup_.cts->Cts(now) : true;
  // Inequality of two bools is an exclusive or: the pin shows the MISO level, flipped when the
  // adapter inverts CTS.
  const bool ctsPin = miso != setup_.inversion.cts;
  const std::uint8_t inputs = static_cast<std::uint8_t>(0xFF & ~ftdi_pin::Cts) | (ctsPin ? ftdi_pin::Cts : 0);
  return static_cast<std::uint8_t>((outputs_ & mask) | (inputs & ~mask));
}

void EmulatedFt232r::SetPins(std::int64_t now, const LineLevels& lines) {
  // The device hears of changes only, so a run of bytes that leaves the three lines alone causes
  // no calls.
  if (lines == lines_) return;
  lines_ = lines;
  if (setup_.device) setup_.device->LinesChanged(now, lines);
}

bool EmulatedFt232r::Clocking() const {
  // The clock needs a byte to put out and room for the reading that goes with it, since each
  // sample takes one from tx_ and adds one to rx_.
  return !gone_ && !hung_ && record_.bitMode == 4 && !tx_.empty() && rx_.size() < RxFifo;
}

bool EmulatedFt232r::Stalling() const {
  if (record_.bitMode != 4) return false;
  if (!tx_.empty()) return rx_.size() >= RxFifo;
  return ranDryWhileWriting_ && !outs_.empty();
}

double EmulatedFt232r::DueTick(std::int64_t now) const {
  const double period = 1e9 / rate_;
  // A clock that stood runs on from its next edge. Events fall on whole nanoseconds, so an edge
  // up to one before the present is the one due now.
  const double present = static_cast<double>(now) - 1;
  // With a period of 1000 ns and the next edge at 5000, a clock that stood until 7300 resumes at
  // 8000, the next multiple of the period, not at once.
  if (nextTickNs_ >= present) return nextTickNs_;
  return std::ceil(present / period) * period;
}

std::int64_t EmulatedFt232r::NextTick(std::int64_t now) const {
  // Rounded up, so the event never comes before its edge: an edge at 20 833.3 ns is run at 20 834,
  // where DueTick's allowance of one nanosecond still finds it.
  return static_cast<std::int64_t>(std::ceil(DueTick(now)));
}

void EmulatedFt232r::ClockSample(std::int64_t now) {
  const double tick = DueTick(now);
  // The pins are read before the byte sets them.
  rx_.push_back(ReadPins(now));
  outputs_ = tx_.front();
  tx_.pop_front();
  const std::uint8_t pins = static_cast<std::uint8_t>((outputs_ & record_.bitMask) ^ setup_.inversion.OutputMask());
  SetPins(now, LineLevels{(pins & ftdi_pin::Dtr) != 0, (pins & ftdi_pin::Rts) != 0, (pins & ftdi_pin::Txd) == 0});
  ++record_.samples;
  // A tick later than the one after the last sample: the clock stood in between.
  if (record_.samplesAtDivisor > 0 && tick > nextTickNs_ + 1) {
    const double stood = tick - nextTickNs_;
    record_.standingNsAtDivisor += stood;
    if (standIsStall_) {
      const auto ns = static_cast<std::int64_t>(stood);
      ++record_.stalls;
      ++record_.stallsAtDivisor;
      record_.stalledNs += ns;
      record_.stalledNsAtDivisor += ns;
    }
  }
  ranDryWhileWriting_ = tx_.empty() && !outs_.empty();
  standIsStall_ = Stalling();
  ++record_.samplesAtDivisor;
  nextTickNs_ = tick + 1e9 / rate_;
}

EmulatedFt232r::Pending* EmulatedFt232r::Head(bool in) {
  std::deque<Pending>& list = in ? ins_ : outs_;
  return list.empty() ? nullptr : &list.front();
}

const EmulatedFt232r::Pending* EmulatedFt232r::Head(bool in) const {
  const std::deque<Pending>& list = in ? ins_ : outs_;
  return list.empty() ? nullptr : &list.front();
}

std::int64_t EmulatedFt232r::FreePlaceFrom(std::int64_t at) const {
  return std::max(UsbBus::FirstPlaceFrom(at), lastPlace_ + 1);
}

std::int64_t EmulatedFt232r::OutPlace(std::int64_t now) const {
  const Pending* p = Head(false);
  if (!p || p->cancelled) return -1;
  const int remaining = p->transfer->length - p->transfer->actual_length;
  const std::size_t packet = static_cast<std::size_t>(std::min(PacketSize, remaining));
  // The adapter refuses a packet its TX FIFO has no room for, until the clock makes room; out of
  // bit-bang mode the UART takes them as they come.
  if (record_.bitMode == 4 && TxFifo - tx_.size() < packet) return -1;
  return FreePlaceFrom(std::max(p->activeAt, now));
}

std::int64_t EmulatedFt232r::InPlace(std::int64_t now) const {
  const Pending* p = Head(true);
  if (!p || p->cancelled) return -1;
  // A packet is ready once it holds 62 inputs, or when the latency timer, run from the last
  // packet sent, runs out: then with what there is, if only the two status bytes.
  const std::int64_t ready =
      rx_.size() >= PacketInputs ? now : lastInPacketAt_ + static_cast<std::int64_t>(record_.latencyMs) * 1'000'000;
  return FreePlaceFrom(std::max({p->activeAt, ready, now}));
}

std::int64_t EmulatedFt232r::NextEvent(std::int64_t now) const {
  if (gone_) return -1;
  std::int64_t next = -1;
  const auto consider = [&next](std::int64_t at) {
    if (at >= 0 && (next < 0 || at < next)) next = at;
  };
  for (const std::deque<Pending>* list : {&outs_, &ins_}) {
    for (const Pending& p : *list) {
      if (p.cancelled) consider(now);
      consider(p.expiresAt);
    }
  }
  if (hung_) return next;
  if (Clocking()) consider(NextTick(now));
  for (const std::int64_t place : {OutPlace(now), InPlace(now)}) {
    if (place >= 0) consider(UsbBus::PlaceAt(place));
  }
  return next;
}

void EmulatedFt232r::Finish(std::deque<Pending>& list, std::size_t at, int status, std::vector<libusb_transfer*>& done) {
  // Read before the erase, which destroys the list's entry. The transfer's actual_length stays as
  // it is, so a cancelled or timed-out transfer still tells how much it moved.
  libusb_transfer* transfer = list[at].transfer;
  transfer->status = static_cast<libusb_transfer_status>(status);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
  done.push_back(transfer);
}

void EmulatedFt232r::SendOut(std::vector<libusb_transfer*>& done) {
  libusb_transfer* t = outs_.front().transfer;
  const int packet = std::min(PacketSize, t->length - t->actual_length);
  if (record_.bitMode == 4) tx_.insert(tx_.end(), t->buffer + t->actual_length, t->buffer + t->actual_length + packet);
  t->actual_length += packet;
  record_.mostTxHeld = std::max(record_.mostTxHeld, tx_.size());
  // Its last packet in the adapter, the transfer is done.
  if (t->actual_length == t->length) Finish(outs_, 0, LIBUSB_TRANSFER_COMPLETED, done);
}

void EmulatedFt232r::SendIn(std::int64_t now, std::vector<libusb_transfer*>& done) {
  libusb_transfer* t = ins_.front().transfer;
  const std::size_t count = std::min(rx_.size(), PacketInputs);
  const int packet = static_cast<int>(count) + 2;
  lastInPacketAt_ = now;
  // The adapter sends its packet whatever room the host left: one that does not fit is the
  // host's overflow, as libusb reports it.
  if (t->length - t->actual_length < packet) {
    Finish(ins_, 0, LIBUSB_TRANSFER_OVERFLOW, done);
    return;
  }
  unsigned char* at = t->buffer + t->actual_length;
  at[0] = StatusModem;
  at[1] = StatusLine;
  std::copy(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(count), at + 2);
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(count));
  t->actual_length += packet;
  // A short packet ends the transfer, as does a full buffer (AN232B-04).
  if (packet < PacketSize || t->actual_length == t->length) {
    Finish(ins_, 0, LIBUSB_TRANSFER_COMPLETED, done);
    if (setup_.unplugAtInEndAfterSamples >= 0 && record_.samplesAtDivisor >= setup_.unplugAtInEndAfterSamples) {
      SetPins(now, LineLevels{});
      Unplug(done);
    }
  }
}

void EmulatedFt232r::Step(std::int64_t now, std::vector<libusb_transfer*>& done) {
  for (std::deque<Pending>* list : {&outs_, &ins_}) {
    for (std::size_t i = 0; i < list->size();) {
      const Pending& p = (*list)[i];
      if (p.cancelled) {
        Finish(*list, i, LIBUSB_TRANSFER_CANCELLED, done);
      } else if (p.expiresAt >= 0 && p.expiresAt <= now) {
        Finish(*list, i, LIBUSB_TRANSFER_TIMED_OUT, done);
      } else {
        ++i;
      }
    }
  }
  if (hung_ || gone_) return;
  if (Clocking() && NextTick(now) <= now) ClockSample(now);
  // One packet a place: where OUT and IN both have one ready, they take turns.
  const std::int64_t out = OutPlace(now);
  const std::int64_t in = InPlace(now);
  const bool outDue = out >= 0 && UsbBus::PlaceAt(out) <= now;
  const bool inDue = in >= 0 && UsbBus::PlaceAt(in) <= now;
  if (outDue && (!inDue || out < in || (out == in && lastWasIn_))) {
    lastPlace_ = out;
    lastWasIn_ = false;
    SendOut(done);
  } else if (inDue) {
    lastPlace_ = in;
    lastWasIn_ = true;
    SendIn(now, done);
  }
  if (gone_) return;
  if (Stalling()) standIsStall_ = true;
  if (setup_.hangAfterSamples >= 0 && record_.samplesAtDivisor >= setup_.hangAfterSamples) hung_ = true;
  if (setup_.unplugAfterSamples >= 0 && record_.samplesAtDivisor >= setup_.unplugAfterSamples) {
    SetPins(now, LineLevels{});
    Unplug(done);
  }
}

void EmulatedFt232r::Submit(libusb_transfer* transfer, std::int64_t now) {
  const bool in = (transfer->endpoint & LIBUSB_ENDPOINT_IN) != 0;
  Pending p{transfer, UsbBus::NextFrame(now),
            transfer->timeout > 0 ? now + static_cast<std::int64_t>(transfer->timeout) * 1'000'000 : -1};
  (in ? ins_ : outs_).push_back(p);
  ++(in ? record_.inTransfers : record_.outTransfers);
}

bool EmulatedFt232r::Cancel(libusb_transfer* transfer) {
  for (std::deque<Pending>* list : {&outs_, &ins_}) {
    for (Pending& p : *list) {
      // Only marks it: the transfer stays in its list until Step finishes it, so its callback
      // comes from event handling. A second cancel finds nothing to mark and returns false.
      if (p.transfer == transfer && !p.cancelled) return p.cancelled = true;
    }
  }
  return false;
}

void EmulatedFt232r::Unplug(std::vector<libusb_transfer*>& done) {
  gone_ = true;
  for (std::deque<Pending>* list : {&outs_, &ins_}) {
    while (!list->empty()) Finish(*list, 0, LIBUSB_TRANSFER_NO_DEVICE, done);
  }
}

std::int64_t UsbBus::FirstPlaceFrom(std::int64_t t) {
  std::int64_t place = t / FrameNs * PacketsPerFrame + t % FrameNs * PacketsPerFrame / FrameNs;
  while (PlaceAt(place) < t) ++place;
  return place;
}

UsbBus& UsbBus::Get() {
  static UsbBus bus;
  return bus;
}

EmulatedFt232r& UsbBus::Plug(Ft232rSetup setup) {
  // Held by pointer, so the reference returned stays good while the list grows, until Reset.
  devices_.push_back(std::make_unique<EmulatedFt232r>(std::move(setup)));
  return *devices_.back();
}

void UsbBus::Reset() {
  devices_.clear();
  done_.clear();
  now_ = 0;
}

std::vector<EmulatedFt232r*> UsbBus::Present() {
  std::vector<EmulatedFt232r*> present;
  for (const auto& device : devices_) {
    if (!device->Gone()) present.push_back(device.get());
  }
  return present;
}

void UsbBus::Run(std::int64_t untilNs, bool stopAtCompletion) {
  for (;;) {
    // Checked before the time moves, so a completion already waiting, as after Unplug, is
    // delivered at once.
    if (stopAtCompletion && !done_.empty()) break;
    std::int64_t next = -1;
    EmulatedFt232r* which = nullptr;
    for (const auto& device : devices_) {
      const std::int64_t at = device->NextEvent(now_);
      // On a tie the adapter plugged in first goes first.
      if (at >= 0 && (next < 0 || at < next)) {
        next = at;
        which = device.get();
      }
    }
    if (!which || next > untilNs) {
      now_ = std::max(now_, untilNs);
      break;
    }
    // An event may date from before the present, such as a latency timer that ran out long ago; it
    // happens now, as time never runs back.
    now_ = std::max(now_, next);
    which->Step(now_, done_);
  }
  Deliver();
}

// Run may stop for another transfer's completion, so it is repeated until the flag is set.
void UsbBus::RunUntil(const int* completed, std::int64_t untilNs) {
  while (!*completed && now_ < untilNs) Run(untilNs, true);
}

void UsbBus::Deliver() {
  std::vector<libusb_transfer*> done;
  // Emptied before the callbacks, so completions they cause collect in a fresh list and don't
  // disturb this loop.
  done.swap(done_);
  // A callback may submit again; what it submits runs in the next round.
  for (libusb_transfer* transfer : done) {
    if (transfer->callback) transfer->callback(transfer);
  }
}

void UsbBus::Submit(EmulatedFt232r& device, libusb_transfer* transfer) { device.Submit(transfer, now_); }

bool UsbBus::Cancel(EmulatedFt232r& device, libusb_transfer* transfer) { return device.Cancel(transfer); }

void UsbBus::Unplug(EmulatedFt232r& device) {
  device.Unplug(done_);
}

}  // namespace drelvan::usbemu
