#pragma once

// A full-speed FT232R in synchronous bit-bang mode behind FTDI's D2XX driver, as FTDI documents
// their timing, in time given from outside (real or virtual nanoseconds):
// - the bus runs 1 ms frames of at most 19 bulk packets of 64 bytes, OUT and IN together;
// - a write call's first packet goes no earlier than the next frame after the call ("it will not
//   pick up the new request until the next USB Frame", AN232B-04); a call made while an earlier
//   one still has packets to send is queued behind it and follows it with no gap, as the host
//   controller runs the requests queued on an endpoint one after the other;
// - the chip holds 128 bytes out (its receive buffer) and 256 in (its transmit buffer), and a
//   sample is clocked only while a byte waits to go out and there is room for the pins' reading
//   (FTDI's synchronous bit-bang note: "data will only be sent out if there is space in the device
//   for data to be read from the pins"); the clock ticks on its own, so a sample lasts at least a
//   period;
// - IN packets carry 2 status bytes and up to 62 of data, and go when 62 are ready or when the
//   latency timer has run out since the last one (AN232B-04);
// - the driver reads in the background into a buffer of the in-size (FT_SetUSBParameters, 4096
//   unless set) and stops reading while it has no room, so the chip's clock stops (AN232B-03).
// Nothing here sleeps: the owner advances the model to the time it stands at.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

namespace drelvan::standin {

inline constexpr std::int64_t FrameNs = 1'000'000;
inline constexpr int PacketsPerFrame = 19;
inline constexpr std::size_t PacketBytes = 64;
inline constexpr std::size_t InPacketData = 62;
inline constexpr std::size_t TxFifoBytes = 128;  // the chip's buffer for bytes from the host
inline constexpr std::size_t RxFifoBytes = 256;  // its buffer for the pins' readings

class Ft232rUsbModel {
 public:
  // Clocks one sample at this time: sets the pins from the byte and gives the reading taken just
  // before it.
  using ClockSample = std::function<std::uint8_t(std::int64_t ns, std::uint8_t byte)>;

  explicit Ft232rUsbModel(ClockSample clock) : clock_(std::move(clock)) {}

  void SetSamplePeriodNs(double ns) { periodNs_ = ns; }
  void SetLatencyMs(int ms) { latencyNs_ = static_cast<std::int64_t>(ms) * 1'000'000; }
  // The driver's data held at the change is lost, as FTDI says of FT_SetUSBParameters.
  void SetHostBufferBytes(std::size_t bytes) {
    hostBytes_ = bytes;
    host_.clear();
  }
  std::size_t HostBufferBytes() const { return hostBytes_; }

  // Runs the bus and the clock up to this time (never back).
  void AdvanceTo(std::int64_t ns);
  std::int64_t Now() const { return nowNs_; }
  // The next time the bus does anything: what a wait for it needs to reach.
  std::int64_t NextSlotNs() const;

  // A write call made now; its id, to follow it by.
  std::uint64_t QueueWrite(const std::uint8_t* data, std::size_t count);
  // The bytes of that call that are in the chip, and whether all are.
  std::size_t Taken(std::uint64_t id) const;
  bool Done(std::uint64_t id) const;
  // The call gives up (its timeout, a purge): what it has not sent is dropped.
  void Abort(std::uint64_t id);
  void PurgeTx();
  void PurgeRx();

  // The driver's buffer: what has come in, and taking it.
  std::size_t InputsReady() const { return host_.size(); }
  std::size_t TakeInputs(std::uint8_t* out, std::size_t most);
  // The bytes written and not yet in the chip (FT_GetStatus's transmit queue).
  std::size_t BytesQueuedOut() const;

  // What happened: samples clocked, and the times the clock stood while a run of writes had more
  // for it (the TX FIFO empty with bytes still on their way, or the RX FIFO full).
  std::int64_t Samples() const { return samples_; }
  long Stalls() const { return stalls_; }
  std::int64_t StalledNs() const { return stalledNs_; }
  std::size_t MostUnreadInputs() const { return mostUnread_; }

 private:
  struct Segment {
    std::uint64_t id;
    std::deque<std::uint8_t> bytes;
    std::int64_t eligibleNs;  // its first packet goes no sooner
  };
  void Slot(std::int64_t ns);
  void ClockUpTo(std::int64_t ns);
  bool Waiting() const;

  ClockSample clock_;
  double periodNs_ = 1e9 / 9600;
  std::int64_t latencyNs_ = 16'000'000;
  std::size_t hostBytes_ = 4096;
  std::int64_t nowNs_ = 0;
  double nextTickNs_ = 0;
  std::int64_t slotIndex_ = 0;  // the next slot, counted from time 0
  bool inFirst_ = true;         // whom the next contested slot goes to
  std::int64_t lastInNs_ = 0;
  std::deque<Segment> out_;
  std::deque<std::uint8_t> tx_;
  std::deque<std::uint8_t> rx_;
  std::deque<std::uint8_t> host_;
  std::uint64_t nextId_ = 1;
  struct Call {
    std::size_t count = 0;
    std::size_t taken = 0;
    bool ended = false;  // all sent, or given up
  };
  std::map<std::uint64_t, Call> calls_;
  bool running_ = false;          // a run of writes has begun clocking
  std::int64_t stallFromNs_ = -1; // the clock has stood since, within a run
  std::int64_t samples_ = 0;
  long stalls_ = 0;
  std::int64_t stalledNs_ = 0;
  std::size_t mostUnread_ = 0;
};

}  // namespace drelvan::standin
