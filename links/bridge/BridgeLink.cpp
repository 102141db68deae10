#include "links/bridge/BridgeLink.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "base/ChipTable.h"
#include "base/DrelvanError.h"
#include "protocol/SlowWriteText.h"

namespace drelvan {

using bridge::Command;
using bridge::Frame;
using bridge::ReadKind;

namespace {

// The board's entry: its waits (at most 10 + 100 or 100 + 100 ms) and Programming Enable.
constexpr double EntryBudgetMs = 260;
// A byte's write and poll on the board at most, beyond its instructions: the limit, and for the
// last byte of a block the grace after it (a byte still busy at the limit ends the block).
constexpr double WriteBudgetMs = 5;
constexpr double GraceBudgetMs = 20;
// The board's own cycles around each phase, as a share of it at the shortest phases.
constexpr double PhaseMargin = 2.5;
// The board's clock, in cycles per millisecond.
constexpr double BoardCyclesPerMs = 16000;

std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value); }

ReadKind KindOf(Memory memory) { return memory == Memory::Data ? ReadKind::Data : ReadKind::Code; }
std::uint8_t KindByte(ReadKind kind) { return static_cast<std::uint8_t>(kind); }
// A signature's byte and the lock bits are read one a frame: their addresses are not a run.
bool ReadAlone(ReadKind kind) { return kind == ReadKind::Signature || kind == ReadKind::LockBits; }

}  // namespace

BridgeLink::BridgeLink(std::unique_ptr<SerialBytes> port, std::string name, std::string device,
                       InterruptRequest& interrupt, BridgeSettings settings, const ChipDescription& chip)
    : name_(name), interrupt_(interrupt), settings_(settings), chip_(chip),
      channel_(std::move(port), std::move(name), std::move(device), settings.baud, settings.helloWaitMs, *this) {}

LinkAbilities BridgeLink::Abilities() const {
  // Two phases of the board's clock for each bit of an instruction, and a frame's share of the UART.
  const double phases = 16.0 * static_cast<double>(chip_.instructionLength);
  return {.instructionMs = phases * settings_.phaseCycles / BoardCyclesPerMs + channel_.TransferMs(1),
          .readsMiso = true,
          .misoWire = "D12",
          .misoOpenReadsHigh = true,
          .pageMode = chip_.pageSize == bridge::PageBytes};
}

std::uint8_t BridgeLink::ChipIndex() const {
  for (std::size_t at = 0; at < ChipTable.size(); ++at) {
    if (std::strcmp(ChipTable[at]->name, chip_.name) == 0) return static_cast<std::uint8_t>(at);
  }
  return 0xFF;
}

std::string BridgeLink::BoardLacks() const {
  if (ChipIndex() == 0xFF) return name_ + ": the bridge has no instructions for the " + chip_.name;
  if (ChipIndex() == 0 || channel_.BoardHello().protocol >= 2) return "";
  const Hello& hello = channel_.BoardHello();
  return name_ + ": firmware " + std::to_string(hello.major) + "." + std::to_string(hello.minor) +
         " speaks bridge protocol " + std::to_string(hello.protocol) + ", which programs the 89s8252 alone, not the " +
         chip_.name + ": run drelvan-cli --port bridge:" + name_ + " bridge-install";
}

double BridgeLink::PageWaitMs() const {
  const double bound = settings_.crystalMhz ? chip_.ByteWriteCycleMs(*settings_.crystalMhz * 1e6) : 0;
  return bound > 0 ? static_cast<double>(chip_.pageSize) * bound : chip_.pageWriteMs;
}

double BridgeLink::InstructionBudgetMs() const {
  // The instruction's phases on the board's clock, the board's own cycles around them counted
  // generously.
  const double phases = 16.0 * static_cast<double>(chip_.instructionLength);
  return phases * settings_.phaseCycles * PhaseMargin / BoardCyclesPerMs + 0.05;
}

double BridgeLink::NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

void BridgeLink::Wait(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

bool BridgeLink::Open() {
  failure_.reset();
  writes_ = {};
  reads_ = {};
  answers_.clear();
  refusal_.reset();
  pageWaitOwedMs_ = 0;
  if (!channel_.Open()) return false;
  if (std::string lacks = BoardLacks(); !lacks.empty()) {
    // Nothing was sent to the chip: the board is told nothing it cannot do.
    refusal_ = std::move(lacks);
    channel_.Close();
    return false;
  }
  return true;
}

void BridgeLink::Close() {
  // What is in flight is answered first, so that the next job on the port starts clean.
  if (!channel_.Gone() && channel_.IsOpen()) {
    FlushWrites();
    FlushReads();
    channel_.AwaitAll();
  }
  if (channel_.Gone()) channel_.Close();
}

void BridgeLink::Enter(Entry entry) {
  const std::uint8_t kind = entry == Entry::Erase ? 0 : entry == Entry::Image ? 2 : 1;
  std::vector<std::uint8_t> payload{High(settings_.phaseCycles), Low(settings_.phaseCycles), kind};
  // The AT89S8252 in protocol 1's frame, which every board takes; another chip by its place.
  if (ChipIndex() != 0) payload.push_back(ChipIndex());
  enableAnswer_.reset();
  Submit(Command::Enter, std::move(payload), EntryBudgetMs);
  channel_.AwaitAll();
}

void BridgeLink::Release(ReleaseOrder order) {
  // After a byte that did not take the port still works: the board lets go in the job's order.
  // After a lost port the board lets go by itself once the host is quiet.
  if (channel_.Gone()) return;
  FlushWrites();
  FlushReads();
  channel_.AwaitAll();
  if (channel_.Gone()) return;
  Submit(Command::Leave, {static_cast<std::uint8_t>(order == ReleaseOrder::Erase ? 0 : 1)}, 5);
  channel_.AwaitAll();
}

void BridgeLink::Send(const Instruction& instruction) {
  FlushWrites();
  FlushReads();
  if (instruction == ChipEraseFor(chip_)) {
    const double waitMs = chip_.chipEraseWaitMs;
    if (waitMs > bridge::LongestWaitMs) {
      Fail(name_ + ": the bridge holds an erase at most " + std::to_string(bridge::LongestWaitMs) + " ms, and " +
           chip_.name + " needs " + std::to_string(static_cast<int>(waitMs)));
      return;
    }
    // The board holds reset through the erase itself; the job's own wait follows.
    const auto ms = static_cast<std::uint16_t>(waitMs);
    Submit(Command::Erase, {High(ms), Low(ms)}, waitMs);
  } else if (instruction.size() == chip_.instructionLength && instruction[0] == 0xAC &&
             (chip_.lockEncoding == LockEncoding::ModeNumber ? (instruction[1] & 0xFC) == 0xE0
                                                             : (instruction[1] & 0x07) == 0x07)) {
    Submit(Command::Lock, {instruction[1]}, 1);
  } else if (instruction == ProgrammingEnableFor(chip_)) {
    return;  // the board's entry sent it
  } else {
    throw DrelvanError(name_ + ": the bridge has no command for the instruction " + std::to_string(instruction[0]));
  }
  channel_.AwaitAll();
}

bool BridgeLink::Ends(const Block& block, ReadKind memory, std::uint16_t address) const {
  return !block.bytes.empty() && (block.memory != memory || ReadAlone(memory) ||
                                  address != block.address + block.bytes.size() ||
                                  block.bytes.size() == channel_.BoardHello().largestBlock);
}

void BridgeLink::QueueRead(const Instruction& read) {
  FlushWrites();
  // The read back from the chip's own instruction: the board encodes it again in the chip's
  // format, from what it reads and where.
  ReadKind memory = ReadKind::Code;
  std::uint16_t address = 0;
  switch (chip_.format) {
    case InstructionFormat::HighAddressInOpcode: {
      const bool data = (read[0] & 0x07) == 0x05;
      memory = data ? ReadKind::Data : ReadKind::Code;
      address = static_cast<std::uint16_t>(((read[0] >> 3) & (data ? 0x07 : 0x1F)) << 8 | read[1]);
      break;
    }
    case InstructionFormat::SixHighBitsInOpcode:
      address = static_cast<std::uint16_t>(((read[0] >> 3) & 0x1F) << 8 | ((read[0] >> 2) & 1) << 13 | read[1]);
      break;
    case InstructionFormat::OpcodeThenAddress:
      if (read[0] == 0x28) {
        memory = ReadKind::Signature;
        address = static_cast<std::uint16_t>((read[1] & 0x1F) << 8 | (read[2] & 0x80));
      } else if (read[0] == 0x24) {
        memory = ReadKind::LockBits;
      } else if (read[0] == 0x20) {
        address = static_cast<std::uint16_t>(read[1] << 8 | read[2]);
      } else {
        throw DrelvanError(name_ + ": the bridge has no read for the instruction " + std::to_string(read[0]));
      }
      break;
  }
  if (Ends(reads_, memory, address)) FlushReads();
  if (reads_.bytes.empty()) {
    reads_.memory = memory;
    reads_.address = address;
  }
  reads_.bytes.push_back(0);  // a place for its answer
}

std::vector<std::uint8_t> BridgeLink::TakeAnswers(Answers which) {
  if (which == Answers::All) {
    FlushReads();
    channel_.AwaitAll();
  } else if (reads_.bytes.size() == channel_.BoardHello().largestBlock) {
    FlushReads();
  }
  std::vector<std::uint8_t> taken;
  taken.swap(answers_);
  if (failure_) {
    // A read on a link that failed answers 00; the job's connection check says why.
    taken.resize(taken.size() + reads_.bytes.size(), 0);
    reads_ = {};
  }
  return taken;
}

WriteOutcome BridgeLink::Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait&) {
  FlushReads();
  if (Ends(writes_, KindOf(memory), address)) FlushWrites();
  if (writes_.bytes.empty()) {
    writes_.memory = KindOf(memory);
    writes_.address = address;
    writes_.firstPosition = position_;
  }
  writes_.bytes.push_back(data);
  ++position_;
  if (writes_.bytes.size() == channel_.BoardHello().largestBlock) FlushWrites();
  // Answers that have come in meanwhile, without waiting: a byte that did not take is known
  // as early as the port allows.
  if (!failure_) channel_.TakeArrived();
  // Every byte is polled on the board.
  return Ended(WriteOutcome::End::Polled);
}

WriteOutcome BridgeLink::WritePage(std::uint16_t pageStart, const std::vector<std::uint8_t>& bytes, const WriteWait& wait) {
  if (!Abilities().pageMode) return ProgrammerLink::WritePage(pageStart, bytes, wait);
  WritePageHeader(chip_, pageStart);  // refuses a page start off the chip's pages
  if (bytes.size() != chip_.pageSize) {
    throw DrelvanError(name_ + ": a page of the " + chip_.name + " is " + std::to_string(chip_.pageSize) + " bytes, not " +
                       std::to_string(bytes.size()));
  }
  FlushWrites();
  FlushReads();
  const double waitMs = PageWaitMs();
  const auto tenths = static_cast<int>(std::ceil(waitMs * 10 - 1e-9));
  if (tenths > bridge::LongestPageWaitTenths) {
    Fail(name_ + ": the bridge holds a page's wait at most " + std::to_string(bridge::LongestPageWaitTenths / 10) +
         " ms, and the " + chip_.name + " needs " + std::to_string(static_cast<int>(std::ceil(waitMs))));
    return Ended(WriteOutcome::End::Waited);
  }
  const std::int64_t end = position_ + static_cast<std::int64_t>(bytes.size());
  position_ = end;
  // Two halves: the first is kept on the board, the second writes the page, once the wait of
  // the page before it is over on the board (the frame's budget holds that wait).
  const double shiftMs = InstructionBudgetMs() / static_cast<double>(chip_.instructionLength) *
                         static_cast<double>(2 + bridge::PageBytes);
  for (std::uint8_t part = 0; part < 2; ++part) {
    std::vector<std::uint8_t> payload{High(pageStart), part, High(static_cast<std::uint16_t>(tenths)),
                                      Low(static_cast<std::uint16_t>(tenths))};
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(part * bridge::PageChunk);
    payload.insert(payload.end(), from, from + static_cast<std::ptrdiff_t>(bridge::PageChunk));
    Submit(Command::PageWrite, std::move(payload), part == 0 ? 1 : shiftMs, end);
  }
  // The board holds the page's wait before whatever reaches the chip next: that frame's time.
  pageWaitOwedMs_ = waitMs;
  if (!failure_) channel_.TakeArrived();
  return Ended(WriteOutcome::End::Waited);
}

void BridgeLink::QueueReadPage(std::uint16_t pageStart) {
  if (!Abilities().pageMode) return ProgrammerLink::QueueReadPage(pageStart);
  ReadPageHeader(chip_, pageStart);
  FlushWrites();
  FlushReads();
  if (failure_) {
    answers_.resize(answers_.size() + chip_.pageSize, 0);
    return;
  }
  // The first half's frame reads the page whole, after the wait of a page written just before.
  const double shiftMs = InstructionBudgetMs() / static_cast<double>(chip_.instructionLength) *
                         static_cast<double>(2 + bridge::PageBytes);
  Submit(Command::PageRead, {High(pageStart), 0}, shiftMs);
  Submit(Command::PageRead, {High(pageStart), 1}, 1);
}

std::optional<std::uint8_t> BridgeLink::EnableAnswer() {
  if (!chip_.enableAnswer) return std::nullopt;
  return enableAnswer_;
}

void BridgeLink::Deliver() {
  FlushWrites();
  FlushReads();
  channel_.AwaitAll();
}

void BridgeLink::CheckConnection() const {
  if (failure_) throw DrelvanError(*failure_);
}

void BridgeLink::FlushWrites() {
  if (writes_.bytes.empty()) return;
  Block block = std::move(writes_);
  writes_ = {};
  if (failure_) return;
  std::vector<std::uint8_t> payload{KindByte(block.memory), High(block.address), Low(block.address)};
  payload.insert(payload.end(), block.bytes.begin(), block.bytes.end());
  const double eachMs = std::max(WriteBudgetMs, chip_.pollLimitMs) + 2 * InstructionBudgetMs();
  Submit(Command::Write, std::move(payload), eachMs * static_cast<double>(block.bytes.size()) + GraceBudgetMs,
         block.firstPosition);
}

void BridgeLink::FlushReads() {
  if (reads_.bytes.empty()) return;
  Block block = std::move(reads_);
  reads_ = {};
  if (failure_) {
    answers_.resize(answers_.size() + block.bytes.size(), 0);
    return;
  }
  Submit(Command::Read,
         {KindByte(block.memory), High(block.address), Low(block.address), static_cast<std::uint8_t>(block.bytes.size())},
         InstructionBudgetMs() * static_cast<double>(block.bytes.size()));
}

void BridgeLink::Submit(Command command, std::vector<std::uint8_t> payload, double budgetMs, std::int64_t mark) {
  // After a failure only the release goes to the board: nothing more of the job is written.
  const auto allowed = [&] { return !failure_ || command == Command::Leave; };
  if (!allowed() || !channel_.MakeRoom() || !allowed()) return;
  // A page's first half only goes into the board's RAM; anything else waits for the page before.
  if (command != Command::PageWrite || payload[1] != 0) {
    budgetMs += pageWaitOwedMs_;
    pageWaitOwedMs_ = 0;
  }
  channel_.Send(command, std::move(payload), budgetMs, mark);
}

void BridgeLink::Answered(const Frame& request, const Frame& answer, std::int64_t mark) {
  // Answers behind a failure say nothing the job can use: its account ends at the failure.
  if (failure_) return;
  const std::vector<std::uint8_t>& status = answer.payload;
  if (status.empty() || status[0] != 0) {
    Fail(name_ + ": the bridge refused " + (status.empty() ? std::string("a frame") : bridge::StatusText(status[0])));
    return;
  }
  const auto command = static_cast<Command>(request.command);
  if (command == Command::Read) {
    const std::size_t count = request.payload[3];
    if (status.size() != 1 + count) {
      Fail(name_ + ": the bridge answered a read of " + std::to_string(count) + " bytes with " +
           std::to_string(status.size() - 1));
      return;
    }
    answers_.insert(answers_.end(), status.begin() + 1, status.end());
  } else if (command == Command::Write) {
    WriteAnswered(request, status, mark);
  } else if (command == Command::Enter) {
    if (status.size() >= 2) enableAnswer_ = status[1];
  } else if (command == Command::PageRead) {
    if (status.size() != 1 + bridge::PageChunk) {
      Fail(name_ + ": the bridge answered half a page's read with " + std::to_string(status.size() - 1) + " bytes");
      return;
    }
    answers_.insert(answers_.end(), status.begin() + 1, status.end());
  } else if (command == Command::PageWrite && request.payload[1] == 1) {
    // Not written only behind a byte that did not take, whose failure the job already has.
    if (status.size() >= 2 && status[1] == 1) delivered_ = mark;
  }
}

void BridgeLink::WriteAnswered(const Frame& request, const std::vector<std::uint8_t>& answer, std::int64_t firstPosition) {
  const std::size_t count = request.payload.size() - bridge::BlockHeader;
  const std::size_t took = answer.size() >= 2 ? answer[1] : 0;
  delivered_ = firstPosition + static_cast<std::int64_t>(std::min(took, count));
  if (took >= count) return;
  if (answer.size() < 5) {
    Fail(name_ + ": the bridge wrote " + std::to_string(took) + " of " + std::to_string(count) +
         " bytes and did not say why");
    return;
  }
  WriteOutcome outcome;
  outcome.end = answer[2] == bridge::WriteLate ? WriteOutcome::End::Late : WriteOutcome::End::StillBusy;
  outcome.ms = (answer[3] << 8 | answer[4]) / 1000.0;
  const Memory memory = request.payload[0] == 1 ? Memory::Data : Memory::Code;
  const auto first = static_cast<std::uint16_t>(request.payload[1] << 8 | request.payload[2]);
  const auto address = static_cast<std::uint16_t>(first + took);
  Fail(SlowWriteText(chip_, memory, address, request.payload[bridge::BlockHeader + took], outcome));
  // The bytes after it were not written: nothing more goes to the board in this job.
  channel_.Forget();
  writes_ = {};
}

void BridgeLink::Fail(const std::string& message) {
  if (!failure_) failure_ = message;
}

}  // namespace drelvan
