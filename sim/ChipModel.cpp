#include "sim/ChipModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace drelvan {

namespace {

std::string Ms(std::int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f ms", static_cast<double>(ns) / 1e6);
  return text;
}

}  // namespace

ChipModel::ChipModel(ChipTiming timing)
    : timing_(timing),
      minPhaseNs_(static_cast<std::int64_t>(std::ceil(timing.minSckPhaseCycles / timing.crystalHz * 1e9))) {
  code_.fill(0xFF);
  data_.fill(0xFF);
}

void ChipModel::LoadCode(const std::vector<std::uint8_t>& image) {
  std::copy_n(image.begin(), std::min(image.size(), code_.size()), code_.begin());
}

void ChipModel::Violation(std::int64_t ns, const std::string& what) {
  violations_.push_back("at " + Ms(ns) + ": " + what);
}

void ChipModel::LinesChanged(std::int64_t ns, const LineLevels& levels) {
  const LineLevels before = lines_;
  lines_ = levels;
  if (!before.dtr && levels.dtr) ResetRaised(ns);
  if (before.dtr && !levels.dtr) {
    if (ns < busyUntil_) Violation(ns, "RST dropped during a write cycle, " + Ms(busyUntil_ - ns) + " before its end");
    enabled_ = false;
  }
  if (before.dtr && levels.dtr && before.rts != levels.rts) ClockEdge(ns, levels.rts, !levels.brk);
}

void ChipModel::ResetRaised(std::int64_t) {
  // Programming Enable must come first after every rise of RST.
  enabled_ = false;
  bitsInFrame_ = 0;
  frame_.fill(0);
  lastSckEdge_.reset();
}

void ChipModel::ClockEdge(std::int64_t ns, bool rising, bool mosi) {
  if (lastSckEdge_ && ns - *lastSckEdge_ < minPhaseNs_) {
    Violation(ns, std::string("SCK ") + (rising ? "low" : "high") + " for only " +
                      Ms(ns - *lastSckEdge_) + "; the chip needs " + Ms(minPhaseNs_));
  }
  lastSckEdge_ = ns;
  if (!rising) return;

  if (bitsInFrame_ == 0 && ns < busyUntil_) {
    Violation(ns, "instruction begun " + Ms(busyUntil_ - ns) + " before the last write cycle ended");
  }
  std::uint8_t& byte = frame_[static_cast<std::size_t>(bitsInFrame_ / 8)];
  byte = static_cast<std::uint8_t>((byte << 1) | (mosi ? 1 : 0));
  if (++bitsInFrame_ == 24) {
    frames_.push_back(frame_);
    Execute(ns, frame_);
    bitsInFrame_ = 0;
    frame_.fill(0);
  }
}

void ChipModel::Execute(std::int64_t ns, const std::array<std::uint8_t, 3>& frame) {
  const auto [first, second, third] = frame;
  if (first == 0xAC && second == 0x53) {
    enabled_ = true;
    return;
  }
  if (!enabled_) return;  // everything else waits for Programming Enable

  const auto cycle = [&](double ms) { busyUntil_ = ns + static_cast<std::int64_t>(ms * 1e6); };
  if (first == 0xAC) {
    if ((second & 0x07) == 0x04) {  // Chip Erase: both arrays to FF
      code_.fill(0xFF);
      data_.fill(0xFF);
      ++erases_;
      cycle(timing_.chipEraseMs);
    }
    return;  // lock bits (xxxxx111) are kept by no one here
  }
  switch (first & 0x07) {
    case 0x02: {  // Write Code Memory: A12..A8 in bits 7..3; the byte erases itself first
      const std::size_t address = static_cast<std::size_t>(first >> 3) << 8 | second;
      code_[address] = third;
      ++codeWrites_;
      cycle(timing_.writeCycleMs);
      break;
    }
    case 0x06:  // Write Data Memory: 00 A10 A9 A8 110
      if ((first & 0xC0) == 0) {
        data_[static_cast<std::size_t>((first >> 3) & 0x07) << 8 | second] = third;
        cycle(timing_.writeCycleMs);
      }
      break;
    default:  // reads answer on MISO, which is not wired
      break;
  }
}

}  // namespace drelvan
