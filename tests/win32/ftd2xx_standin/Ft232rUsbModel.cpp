#include "tests/win32/ftd2xx_standin/Ft232rUsbModel.h"

#include <algorithm>
#include <cmath>

namespace drelvan::standin {

namespace {

// The packets of a frame spread over it: 19 of 64 bytes fill a full-speed frame (12 Mbit/s) but
// for its start-of-frame packet and the handshakes, so each takes about a nineteenth of it.
std::int64_t SlotTime(std::int64_t index) {
  return (index / PacketsPerFrame) * FrameNs + (index % PacketsPerFrame) * FrameNs / PacketsPerFrame;
}

}  // namespace

std::int64_t Ft232rUsbModel::NextSlotNs() const { return SlotTime(slotIndex_); }

void Ft232rUsbModel::AdvanceTo(std::int64_t ns) {
  while (ns >= nowNs_) {
    const std::int64_t slot = SlotTime(slotIndex_);
    if (slot > ns) {
      ClockUpTo(ns);
      nowNs_ = ns;
      return;
    }
    ClockUpTo(slot);
    nowNs_ = slot;
    Slot(slot);
    ++slotIndex_;
  }
}

bool Ft232rUsbModel::Waiting() const {
  return (tx_.empty() && !out_.empty()) || rx_.size() >= RxFifoBytes;
}

void Ft232rUsbModel::ClockUpTo(std::int64_t ns) {
  const auto limit = static_cast<double>(ns);
  while (nextTickNs_ <= limit) {
    if (!tx_.empty() && rx_.size() < RxFifoBytes) {
      const auto at = static_cast<std::int64_t>(std::llround(nextTickNs_));
      if (stallFromNs_ >= 0) {
        ++stalls_;
        stalledNs_ += at - stallFromNs_;
        stallFromNs_ = -1;
      }
      running_ = true;
      const std::uint8_t byte = tx_.front();
      tx_.pop_front();
      rx_.push_back(clock_(at, byte));
      ++samples_;
      nextTickNs_ += periodNs_;
      continue;
    }
    // The clock stands until the buses' next move, which comes at a slot: its ticks up to the
    // limit pass unused.
    if (tx_.empty() && out_.empty()) {
      // The program has given nothing more: the run is over, and the wait is its own.
      running_ = false;
      stallFromNs_ = -1;
    } else if (running_ && stallFromNs_ < 0 && Waiting()) {
      stallFromNs_ = static_cast<std::int64_t>(std::llround(nextTickNs_));
    }
    nextTickNs_ += (std::floor((limit - nextTickNs_) / periodNs_) + 1) * periodNs_;
  }
}

void Ft232rUsbModel::Slot(std::int64_t ns) {
  const bool timedOut = ns - lastInNs_ >= latencyNs_;
  // With nothing to send, the chip answers the timer with its two status bytes alone: a short
  // packet, left out of the frame's count.
  if (timedOut && rx_.empty()) lastInNs_ = ns;
  const bool inReady = !rx_.empty() && (rx_.size() >= InPacketData || timedOut) &&
                       hostBytes_ - std::min(hostBytes_, host_.size()) >= InPacketData;
  Segment* segment = out_.empty() ? nullptr : &out_.front();
  const std::size_t packet = segment ? std::min(PacketBytes, segment->bytes.size()) : 0;
  const bool outReady = segment && segment->eligibleNs <= ns && TxFifoBytes - tx_.size() >= packet;
  if (inReady && (!outReady || inFirst_)) {
    const std::size_t n = std::min(InPacketData, rx_.size());
    host_.insert(host_.end(), rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    lastInNs_ = ns;
    inFirst_ = false;
    mostUnread_ = std::max(mostUnread_, host_.size());
    return;
  }
  if (!outReady) return;
  tx_.insert(tx_.end(), segment->bytes.begin(), segment->bytes.begin() + static_cast<std::ptrdiff_t>(packet));
  segment->bytes.erase(segment->bytes.begin(), segment->bytes.begin() + static_cast<std::ptrdiff_t>(packet));
  Call& call = calls_[segment->id];
  call.taken += packet;
  if (segment->bytes.empty()) {
    call.ended = true;
    out_.pop_front();
  }
  inFirst_ = true;
}

std::uint64_t Ft232rUsbModel::QueueWrite(const std::uint8_t* data, std::size_t count) {
  const std::uint64_t id = nextId_++;
  calls_[id] = Call{count, 0, count == 0};
  if (count == 0) return id;
  // On an idle pipe the request waits for the next frame; behind another it follows at once.
  const std::int64_t eligible = out_.empty() ? (nowNs_ / FrameNs + 1) * FrameNs : 0;
  out_.push_back(Segment{id, std::deque<std::uint8_t>(data, data + count), eligible});
  return id;
}

std::size_t Ft232rUsbModel::Taken(std::uint64_t id) const {
  const auto found = calls_.find(id);
  return found == calls_.end() ? 0 : found->second.taken;
}

bool Ft232rUsbModel::Done(std::uint64_t id) const {
  const auto found = calls_.find(id);
  return found == calls_.end() || found->second.ended;
}

void Ft232rUsbModel::Abort(std::uint64_t id) {
  out_.erase(std::remove_if(out_.begin(), out_.end(), [id](const Segment& s) { return s.id == id; }), out_.end());
  calls_[id].ended = true;
}

void Ft232rUsbModel::PurgeTx() {
  for (const Segment& segment : out_) calls_[segment.id].ended = true;
  out_.clear();
  tx_.clear();
}

void Ft232rUsbModel::PurgeRx() {
  rx_.clear();
  host_.clear();
}

std::size_t Ft232rUsbModel::TakeInputs(std::uint8_t* out, std::size_t most) {
  const std::size_t n = std::min(most, host_.size());
  std::copy(host_.begin(), host_.begin() + static_cast<std::ptrdiff_t>(n), out);
  host_.erase(host_.begin(), host_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

std::size_t Ft232rUsbModel::BytesQueuedOut() const {
  std::size_t bytes = 0;
  for (const Segment& segment : out_) bytes += segment.bytes.size();
  return bytes;
}

}  // namespace drelvan::standin
