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

std::string Hex4(std::size_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04zX", value);
  return text;
}

// Read Code Memory: A12..A8 0 0 1. Read Data Memory: 0 0 A10 A9 A8 1 0 1.
bool ReadsCode(std::uint8_t first) { return (first & 0x07) == 0x01; }
bool ReadsData(std::uint8_t first) { return (first & 0xC7) == 0x05; }

}  // namespace

ChipModel::ChipModel(ChipTiming timing) : ChipModel(At89s8252, timing) {}

ChipModel::ChipModel(const ChipDescription& chip, ChipTiming timing)
    : chip_(chip),
      timing_(timing),
      code_(chip.codeSize, 0xFF),
      data_(chip.eepromSize, 0xFF),
      frame_(Frame::Zeros(chip.instructionLength)),
      cycleDraws_(timing.writeCycleSeed) {
  frameBits_ = static_cast<int>(frame_.size() * 8);
  SetTiming(timing);
}

void ChipModel::SetTiming(const ChipTiming& timing) {
  // A new spread, or a new seed, starts its draws again; the same one given again goes on.
  if (timing.writeCycleMinMs != timing_.writeCycleMinMs || timing.writeCycleMaxMs != timing_.writeCycleMaxMs ||
      timing.writeCycleSeed != timing_.writeCycleSeed) {
    cycleDraws_ = timing.writeCycleSeed;
  }
  timing_ = timing;
  minPhaseNs_ = static_cast<std::int64_t>(std::ceil(timing.minSckPhaseCycles / timing.crystalHz * 1e9));
  misoValidNs_ = static_cast<std::int64_t>(std::ceil(timing.misoValidNs));
}

void ChipModel::SetCrystalHz(double hz) {
  ChipTiming timing = timing_;
  timing.crystalHz = hz;
  SetTiming(timing);
}

void ChipModel::LoadCode(const std::vector<std::uint8_t>& image) {
  std::copy_n(image.begin(), std::min(image.size(), code_.size()), code_.begin());
}

void ChipModel::LoadData(const std::vector<std::uint8_t>& image) {
  std::copy_n(image.begin(), std::min(image.size(), data_.size()), data_.begin());
}

int ChipModel::LockMode() const {
  switch (lockBits_) {
    case 0: return 1;
    case 1: return 2;
    case 3: return 3;
    case 7: return 4;
    default: return 0;
  }
}

void ChipModel::Violation(std::int64_t ns, const std::string& what) {
  // From the first line change the chip saw: the clock's own zero may be the machine's boot, or
  // lie before an FT232R's measurement at the open.
  violations_.push_back("at " + Ms(ns - firstChangeNs_.value_or(0)) + ": " + what);
}

bool ChipModel::Cts(std::int64_t ns) const { return ns >= misoFrom_ ? misoAfter_ : misoBefore_; }

void ChipModel::PutOnMiso(std::int64_t ns, bool level) {
  misoBefore_ = Cts(ns);
  misoAfter_ = level;
  misoFrom_ = ns + misoValidNs_;
}

void ChipModel::LinesChanged(std::int64_t ns, const LineLevels& levels) {
  if (!firstChangeNs_) firstChangeNs_ = ns;
  const LineLevels before = lines_;
  lines_ = levels;
  if (!before.dtr && levels.dtr) ResetRaised(ns);
  if (before.dtr && !levels.dtr) {
    if (ns < busyUntil_) {
      Violation(ns, std::string("RST dropped during ") + (cycle_ == Cycle::Erase ? "the chip erase" : "a write cycle") +
                        ", " + Ms(busyUntil_ - ns) + " before its end");
    }
    enabled_ = false;
    answer_.reset();
    PutOnMiso(ns, true);
  }
  if (before.dtr && levels.dtr && before.rts != levels.rts) ClockEdge(ns, levels.rts, !levels.brk);
}

void ChipModel::ResetRaised(std::int64_t) {
  // Programming Enable must come first after every rise of RST.
  enabled_ = false;
  bitsInFrame_ = 0;
  frame_ = Frame::Zeros(frame_.size());
  lastSckEdge_.reset();
  answer_.reset();
}

void ChipModel::ClockEdge(std::int64_t ns, bool rising, bool mosi) {
  if (lastSckEdge_ && ns - *lastSckEdge_ < minPhaseNs_) {
    char crystal[48];
    std::snprintf(crystal, sizeof crystal, " on its %g MHz crystal", timing_.crystalHz / 1e6);
    Violation(ns, std::string("SCK ") + (rising ? "low" : "high") + " for only " +
                      Ms(ns - *lastSckEdge_) + "; the chip needs " + Ms(minPhaseNs_) + crystal);
  }
  lastSckEdge_ = ns;

  if (!rising) {
    // MISO changes after SCK falls and stands until it falls again. The last byte of a read is
    // the answer, decided at its first falling edge: that is when DATA polling looks.
    const int answerBits = frameBits_ - 8;
    if (bitsInFrame_ == answerBits) answer_ = Answer(ns);
    const bool answering = bitsInFrame_ >= answerBits && answer_;
    PutOnMiso(ns, answering ? ((*answer_ >> (frameBits_ - 1 - bitsInFrame_)) & 1) != 0 : true);
    return;
  }

  if (bitsInFrame_ == 0) frameStart_ = ns;
  std::uint8_t& byte = frame_[static_cast<std::size_t>(bitsInFrame_ / 8)];
  byte = static_cast<std::uint8_t>((byte << 1) | (mosi ? 1 : 0));
  ++bitsInFrame_;
  if (bitsInFrame_ == 8) FirstByteIn(ns);
  if (bitsInFrame_ == frameBits_) {
    frames_.push_back(frame_);
    Execute(ns, frame_);
    if (answer_) ++reads_;
    answer_.reset();
    bitsInFrame_ = 0;
    frame_ = Frame::Zeros(frame_.size());
  }
}

void ChipModel::FirstByteIn(std::int64_t) {
  // A read during a write cycle is how DATA polling works; any other instruction begun then is
  // one the chip is not ready for.
  const std::uint8_t first = frame_[0];
  frameBegunBusy_ = frameStart_ < busyUntil_;
  if (frameStart_ < busyUntil_ && !ReadsCode(first) && !ReadsData(first)) {
    Violation(frameStart_, "instruction begun " + Ms(busyUntil_ - frameStart_) + " before the last " +
                               (cycle_ == Cycle::Erase ? "chip erase" : "write cycle") + " ended");
  }
}

std::optional<std::uint8_t> ChipModel::Answer(std::int64_t ns) {
  if (!enabled_) return std::nullopt;
  const std::uint8_t first = frame_[0];
  const std::uint8_t second = frame_[1];
  const bool code = ReadsCode(first);
  if (!code && (!ReadsData(first) || data_.empty())) return std::nullopt;
  const std::size_t address = (static_cast<std::size_t>((first >> 3) & (code ? 0x1F : 0x07)) << 8 | second) %
                              (code ? code_.size() : data_.size());

  if (ns < busyUntil_) {
    if (cycle_ == Cycle::Erase) return 0x00;
    const Cycle writing = code ? Cycle::CodeWrite : Cycle::DataWrite;
    if (cycle_ != writing || cycleAddress_ != address) {
      const char* what = code ? "code byte " : "EEPROM byte ";
      Violation(ns, "read of " + std::string(what) + Hex4(address) +
                        " during another byte's write cycle; the datasheet answers only a read of the "
                        "byte being written");
    }
    // DATA polling: the complement of the written byte's MSB.
    return static_cast<std::uint8_t>(cycleData_ ^ 0x80);
  }
  if (!writeCycles_.empty() && cycle_ == (code ? Cycle::CodeWrite : Cycle::DataWrite) && cycleAddress_ == address) {
    ++writeCycles_.back().readsDone;
  }
  if (code && (lockBits_ & 0x02) != 0) return std::nullopt;  // LB2: verify disabled
  return code ? code_[address] : data_[address];
}

void ChipModel::StartCycle(std::int64_t ns, Cycle cycle, double ms, std::size_t address, std::uint8_t data) {
  cycle_ = cycle;
  busyUntil_ = ns + static_cast<std::int64_t>(ms * 1e6);
  cycleAddress_ = address;
  cycleData_ = data;
}

double ChipModel::NextWriteCycleMs() {
  if (!queuedCycles_.empty()) {
    const double ms = queuedCycles_.front();
    queuedCycles_.erase(queuedCycles_.begin());
    return ms;
  }
  if (!timing_.WriteCycleVaries()) return timing_.writeCycleMs;
  // SplitMix64: the same draws from a seed on every compiler and library, unlike the standard
  // distributions.
  std::uint64_t z = (cycleDraws_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  const double unit = static_cast<double>(z >> 11) / 9007199254740992.0;  // [0, 1) in 53 bits
  return timing_.writeCycleMinMs + unit * (timing_.writeCycleMaxMs - timing_.writeCycleMinMs);
}

void ChipModel::StartWrite(std::int64_t ns, Cycle cycle, std::size_t address, std::uint8_t data) {
  const double ms = NextWriteCycleMs();
  writeCycles_.push_back({static_cast<double>(ns - firstChangeNs_.value_or(0)) / 1e6, ms, cycle == Cycle::CodeWrite,
                          address, frameBegunBusy_});
  StartCycle(ns, cycle, ms, address, data);
}

void ChipModel::Execute(std::int64_t ns, const Frame& frame) {
  // The opcode and address in the first two bytes, the byte a write writes in the last.
  const std::uint8_t first = frame[0];
  const std::uint8_t second = frame[1];
  const std::uint8_t last = frame.back();
  if (first == 0xAC && second == 0x53) {
    enabled_ = true;
    return;
  }
  if (!enabled_) return;  // everything else waits for Programming Enable

  if (first == 0xAC) {
    if ((second & 0x07) == 0x04) {  // Chip Erase: both arrays to FF, and the lock bits with them
      std::fill(code_.begin(), code_.end(), std::uint8_t{0xFF});
      std::fill(data_.begin(), data_.end(), std::uint8_t{0xFF});
      lockBits_ = 0;
      ++erases_;
      StartCycle(ns, Cycle::Erase, timing_.chipEraseMs);
    } else if ((second & 0x07) == 0x07) {  // Write Lock Bits: LB1 LB2 LB3 in bits 7..5, 0 programs
      const unsigned programmed = ~static_cast<unsigned>(second);
      lockBits_ |= (programmed >> 7 & 1U) | (programmed >> 5 & 2U) | (programmed >> 3 & 4U);
      ++lockWrites_;
      StartWrite(ns, Cycle::Lock);
    }
    return;
  }
  switch (first & 0x07) {
    case 0x02: {  // Write Code Memory: A12..A8 in bits 7..3; the byte erases itself first
      if ((lockBits_ & 0x01) != 0) break;  // LB1: further programming of the flash disabled
      const std::size_t address = (static_cast<std::size_t>(first >> 3) << 8 | second) % code_.size();
      if (stuck_.count(address) == 0) code_[address] = last;
      ++codeWrites_;
      StartWrite(ns, Cycle::CodeWrite, address, last);
      break;
    }
    case 0x06:  // Write Data Memory: 00 A10 A9 A8 110
      if ((first & 0xC0) == 0 && !data_.empty()) {
        const std::size_t address = (static_cast<std::size_t>((first >> 3) & 0x07) << 8 | second) % data_.size();
        data_[address] = last;
        ++dataWrites_;
        StartWrite(ns, Cycle::DataWrite, address, last);
      }
      break;
    default:  // the reads have answered on MISO
      break;
  }
}

}  // namespace drelvan
