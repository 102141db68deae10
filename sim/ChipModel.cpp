#include "sim/ChipModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/ChipTitle.h"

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

std::string Hex2(std::uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

// The lock bits a mode of the datasheets' table programs: LB1, then LB2, then LB3.
unsigned LockBitsOfMode(int mode) { return mode <= 1 ? 0U : (1U << (mode - 1)) - 1U; }

using Kind = DecodedInstruction::Kind;

}  // namespace

ChipModel::ChipModel(ChipTiming timing) : ChipModel(At89s8252, timing) {}

ChipModel::ChipModel(const ChipDescription& chip) : ChipModel(chip, DatasheetTiming(chip)) {}

ChipModel::ChipModel(const ChipDescription& chip, ChipTiming timing)
    : chip_(chip),
      decoder_(MakeInstructionDecoder(chip)),
      timing_(timing),
      code_(chip.codeSize, 0xFF),
      data_(chip.eepromSize, 0xFF),
      frame_(Frame::Zeros(chip.instructionLength)),
      cycleDraws_(timing.writeCycleSeed) {
  instructionBits_ = static_cast<int>(frame_.size() * 8);
  frameBits_ = instructionBits_;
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

void ChipModel::ResetRaised(std::int64_t ns) {
  // Programming Enable must come first after every rise of RST, and the frames count from it.
  enabled_ = false;
  bitsInFrame_ = 0;
  frameBits_ = instructionBits_;
  frame_ = Frame::Zeros(chip_.instructionLength);
  pageKind_ = Kind::None;
  lastSckEdge_.reset();
  answer_.reset();
  resetRoseNs_ = ns;
  sckRoseSinceReset_ = false;
  if (timing_.sckLowAtReset && lines_.rts) {
    Violation(ns, "SCK high when RST rose; the " + ChipTitle(chip_) + " needs SCK low then and for " +
                      std::to_string(std::lround(timing_.sckLowAfterResetCycles)) + " crystal periods after");
  }
}

void ChipModel::CheckEntry(std::int64_t ns) {
  // SCK's first rise after RST's: it must have been low long enough (measured from RST's rise,
  // or from SCK's fall where SCK was high then).
  sckRoseSinceReset_ = true;
  if (!timing_.sckLowAtReset) return;
  const std::int64_t lowFrom = std::max(resetRoseNs_, lastSckEdge_.value_or(resetRoseNs_));
  const auto needed = static_cast<std::int64_t>(std::ceil(timing_.sckLowAfterResetCycles / timing_.crystalHz * 1e9));
  if (ns - lowFrom < needed) {
    Violation(ns, "SCK rose " + Ms(ns - lowFrom) + " after RST; the " + ChipTitle(chip_) + " needs it low for " +
                      Ms(needed) + " first");
  }
}

void ChipModel::ClockEdge(std::int64_t ns, bool rising, bool mosi) {
  if (lastSckEdge_ && ns - *lastSckEdge_ < minPhaseNs_) {
    char crystal[48];
    std::snprintf(crystal, sizeof crystal, " on its %g MHz crystal", timing_.crystalHz / 1e6);
    Violation(ns, std::string("SCK ") + (rising ? "low" : "high") + " for only " +
                      Ms(ns - *lastSckEdge_) + "; the chip needs " + Ms(minPhaseNs_) + crystal);
  }
  if (rising && !sckRoseSinceReset_) CheckEntry(ns);
  lastSckEdge_ = ns;

  if (!rising) {
    // MISO changes after SCK falls and stands until it falls again. The last byte of a read is
    // the answer, decided at its first falling edge: that is when DATA polling looks. A page
    // read answers every byte after its header, each decided at its own first falling edge.
    const int answerBits = pageKind_ == Kind::None ? frameBits_ - 8 : 16;
    if (pageKind_ == Kind::ReadPage && bitsInFrame_ >= 16 && bitsInFrame_ % 8 == 0) {
      answer_ = PageAnswer(ns, static_cast<std::size_t>(bitsInFrame_ - 16) / 8);
    } else if (pageKind_ == Kind::None && bitsInFrame_ == answerBits) {
      answer_ = Answer(ns);
    }
    const bool answering = bitsInFrame_ >= answerBits && answer_;
    PutOnMiso(ns, answering ? ((*answer_ >> (7 - bitsInFrame_ % 8)) & 1) != 0 : true);
    return;
  }

  if (bitsInFrame_ == 0) frameStart_ = ns;
  ShiftIn(mosi);
  if (bitsInFrame_ == 8) FirstByteIn(ns);
  if (bitsInFrame_ == 16 && pageKind_ != Kind::None) pageStart_ = decoder_->Decode(frame_).address;
  if (bitsInFrame_ == frameBits_) FrameDone(ns);
}

void ChipModel::ShiftIn(bool mosi) {
  const auto at = static_cast<std::size_t>(bitsInFrame_ / 8);
  std::uint8_t& byte = pageKind_ != Kind::None && at >= 2 ? page_[at - 2] : frame_[at];
  byte = static_cast<std::uint8_t>((byte << 1) | (mosi ? 1 : 0));
  ++bitsInFrame_;
}

void ChipModel::FirstByteIn(std::int64_t) {
  // A read during a write cycle is how DATA polling works; any other instruction begun then is
  // one the chip is not ready for.
  const std::uint8_t first = frame_[0];
  frameBegunBusy_ = frameStart_ < busyUntil_;
  if (frameStart_ < busyUntil_ && !decoder_->PollingRead(first)) {
    Violation(frameStart_, "instruction begun " + Ms(busyUntil_ - frameStart_) + " before the last " +
                               (cycle_ == Cycle::Erase ? "chip erase" : "write cycle") + " ended");
  }
  // A page instruction is its two header bytes and the page's: the chip takes them all before it
  // decodes the next.
  const std::size_t pageBytes = decoder_->PageBytes(first);
  if (pageBytes == 0) return;
  pageKind_ = decoder_->Decode(frame_).kind;
  Frame header = Frame::Zeros(2);
  header[0] = first;
  frame_ = header;
  page_.assign(pageBytes, 0);
  pageAnswers_ = 0;
  frameBits_ = static_cast<int>((2 + pageBytes) * 8);
}

void ChipModel::FrameDone(std::int64_t ns) {
  frames_.push_back(frame_);
  Execute(ns, frame_);
  if (pageKind_ == Kind::None && answer_ && answerIsRead_) ++reads_;
  answer_.reset();
  answerIsRead_ = false;
  bitsInFrame_ = 0;
  frameBits_ = instructionBits_;
  pageKind_ = Kind::None;
  frame_ = Frame::Zeros(chip_.instructionLength);
}

std::optional<std::size_t> ChipModel::Cell(const std::vector<std::uint8_t>& memory, std::size_t address) const {
  // A power-of-two array wraps as its address lines do; the AT89S53's 12 KB leaves 3000H-3FFFH
  // naming nothing.
  const std::size_t size = memory.size();
  if (size == 0) return std::nullopt;
  if ((size & (size - 1)) == 0) return address % size;
  if (address < size) return address;
  return std::nullopt;
}

std::optional<std::uint8_t> ChipModel::ReadCell(std::int64_t ns, bool code, std::size_t address) {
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

std::optional<std::uint8_t> ChipModel::LockBitsAnswer() const {
  // xxx LB3 LB2 LB1 xx, a programmed bit reading 1 (1919D p. 27).
  return static_cast<std::uint8_t>((lockBits_ & 0x07) << 2);
}

std::optional<std::uint8_t> ChipModel::SignatureAnswer(std::size_t address) const {
  if (!chip_.signature) return std::nullopt;
  const ChipSignature& signature = *chip_.signature;
  if (signature.hiddenFromLockMode > 0 && LockMode() >= signature.hiddenFromLockMode) return std::nullopt;
  for (std::size_t at = 0; at < signature.addresses.size(); ++at) {
    if (signature.addresses[at] == address) return signature.bytes[at];
  }
  return std::nullopt;
}

std::optional<std::uint8_t> ChipModel::Answer(std::int64_t ns) {
  const DecodedInstruction instruction = decoder_->Decode(frame_);
  answerIsRead_ = false;
  if (instruction.kind == Kind::ProgrammingEnable) return chip_.enableAnswer;
  if (!enabled_) return std::nullopt;
  answerIsRead_ = true;
  switch (instruction.kind) {
    case Kind::ReadCode: {
      const std::optional<std::size_t> cell = Cell(code_, instruction.address);
      return cell ? ReadCell(ns, true, *cell) : std::nullopt;
    }
    case Kind::ReadData: {
      const std::optional<std::size_t> cell = Cell(data_, instruction.address);
      return cell ? ReadCell(ns, false, *cell) : std::nullopt;
    }
    case Kind::ReadLockBits: return LockBitsAnswer();
    case Kind::ReadSignature: return SignatureAnswer(instruction.address);
    default: return std::nullopt;
  }
}

std::optional<std::uint8_t> ChipModel::PageAnswer(std::int64_t ns, std::size_t at) {
  if (!enabled_) return std::nullopt;
  const std::optional<std::size_t> cell = Cell(code_, pageStart_ + at);
  if (!cell) return std::nullopt;
  if (ns < busyUntil_ && cycle_ == Cycle::Erase) return 0x00;
  if ((lockBits_ & 0x02) != 0) return std::nullopt;
  ++pageAnswers_;
  return code_[*cell];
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
  if (!timing_.WriteCycleVaries()) return timing_.FixedWriteCycleMs();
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

void ChipModel::WriteCode(std::int64_t ns, std::size_t address, std::uint8_t data) {
  if ((lockBits_ & 0x01) != 0) return;  // LB1: further programming of the flash disabled
  // Where the chip asks for Chip Erase before reprogramming, a write can only clear bits.
  if (stuck_.count(address) == 0) code_[address] = chip_.byteWriteErasesItself ? data : code_[address] & data;
  ++codeWrites_;
  StartWrite(ns, Cycle::CodeWrite, address, data);
}

void ChipModel::WritePage(std::int64_t ns) {
  if ((lockBits_ & 0x01) != 0) return;
  std::size_t last = 0;
  for (std::size_t at = 0; at < page_.size(); ++at) {
    const std::optional<std::size_t> cell = Cell(code_, pageStart_ + at);
    if (!cell) continue;
    last = *cell;
    if (stuck_.count(*cell) == 0) code_[*cell] = chip_.byteWriteErasesItself ? page_[at] : code_[*cell] & page_[at];
  }
  codeWrites_ += page_.size();
  ++pagesWritten_;
  // No page write time is given: each of its bytes takes a byte write cycle, after the last bit,
  // and DATA polling follows the last byte.
  const double ms = NextWriteCycleMs() * static_cast<double>(page_.size());
  writeCycles_.push_back({static_cast<double>(ns - firstChangeNs_.value_or(0)) / 1e6, ms, true, last,
                          frameBegunBusy_, 0, page_.size()});
  StartCycle(ns, Cycle::CodeWrite, ms, last, page_.back());
}

void ChipModel::WriteLockBits(std::int64_t ns, const DecodedInstruction& instruction) {
  unsigned bits = instruction.lockBits;
  if (chip_.lockEncoding == LockEncoding::ModeNumber) {
    const int mode = instruction.lockMode;
    if (chip_.lockModesInTurn && mode > std::max(LockMode(), 1) + 1) {
      Violation(ns, "lock mode " + std::to_string(mode) + " written in lock mode " + std::to_string(LockMode()) +
                        "; the " + ChipTitle(chip_) + " takes each mode in turn, so it is not taken");
      return;
    }
    bits = LockBitsOfMode(mode);
  }
  lockBits_ |= bits;
  ++lockWrites_;
  StartWrite(ns, Cycle::Lock);
}

void ChipModel::Execute(std::int64_t ns, const Frame& frame) {
  // The decoder reads the opcode and address from the bytes before the last, a write's byte from
  // the last.
  const DecodedInstruction instruction = decoder_->Decode(frame);
  if (instruction.kind == Kind::None) {
    std::string bytes;
    for (const std::uint8_t byte : frame) bytes += (bytes.empty() ? "" : " ") + Hex2(byte);
    Violation(ns, "received " + bytes + ", none of the " + ChipTitle(chip_) + "'s instructions");
    return;
  }
  if (instruction.kind == Kind::ProgrammingEnable) {
    enabled_ = true;
    return;
  }
  if (!enabled_) return;  // everything else waits for Programming Enable

  const auto pastTheArray = [&](std::size_t address) {
    Violation(ns, "code address " + Hex4(address) + " names no byte of the " + ChipTitle(chip_) + "'s " +
                      std::to_string(code_.size()) + "; the datasheet does not say what the chip does");
  };
  switch (instruction.kind) {
    case Kind::ChipErase:  // both arrays to FF, and the lock bits with them
      std::fill(code_.begin(), code_.end(), std::uint8_t{0xFF});
      std::fill(data_.begin(), data_.end(), std::uint8_t{0xFF});
      lockBits_ = 0;
      ++erases_;
      StartCycle(ns, Cycle::Erase, timing_.chipEraseMs);
      break;
    case Kind::WriteLockBits: WriteLockBits(ns, instruction); break;
    case Kind::WriteCode: {
      const std::optional<std::size_t> cell = Cell(code_, instruction.address);
      if (cell) {
        WriteCode(ns, *cell, frame.back());
      } else {
        pastTheArray(instruction.address);
      }
      break;
    }
    case Kind::WriteData:
      if (const std::optional<std::size_t> cell = Cell(data_, instruction.address)) {
        data_[*cell] = frame.back();
        ++dataWrites_;
        StartWrite(ns, Cycle::DataWrite, *cell, frame.back());
      }
      break;
    case Kind::ReadCode:  // the reads have answered on MISO
      if (!Cell(code_, instruction.address)) pastTheArray(instruction.address);
      break;
    case Kind::WritePage: WritePage(ns); break;
    case Kind::ReadPage:
      reads_ += pageAnswers_;
      ++pagesRead_;
      break;
    default: break;
  }
}

}  // namespace drelvan
