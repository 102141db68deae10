#include "links/bridge/BridgeLink.h"

#include <algorithm>
#include <thread>

#include "base/DrelvanError.h"
#include "protocol/SlowWriteText.h"

namespace drelvan {

using bridge::Command;
using bridge::Frame;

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

std::uint8_t MemoryByte(Memory memory) { return memory == Memory::Data ? 1 : 0; }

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
          .misoWire = "D12"};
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
  return channel_.Open();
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
  Submit(Command::Enter, {High(settings_.phaseCycles), Low(settings_.phaseCycles), kind}, EntryBudgetMs);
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
  } else if (instruction[0] == 0xAC && (instruction[1] & 0x07) == 0x07) {
    Submit(Command::Lock, {instruction[1]}, 1);
  } else if (instruction == ProgrammingEnableFor(chip_)) {
    return;  // the board's entry sent it
  } else {
    throw DrelvanError(name_ + ": the bridge has no command for the instruction " + std::to_string(instruction[0]));
  }
  channel_.AwaitAll();
}

bool BridgeLink::Ends(const Block& block, Memory memory, std::uint16_t address) const {
  return !block.bytes.empty() && (block.memory != memory || address != block.address + block.bytes.size() ||
                                  block.bytes.size() == channel_.BoardHello().largestBlock);
}

void BridgeLink::QueueRead(const Instruction& read) {
  FlushWrites();
  const bool data = (read[0] & 0x07) == 0x05;
  const Memory memory = data ? Memory::Data : Memory::Code;
  const std::uint16_t address =
      static_cast<std::uint16_t>(((read[0] >> 3) & (data ? 0x07 : 0x1F)) << 8 | read[1]);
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
  if (Ends(writes_, memory, address)) FlushWrites();
  if (writes_.bytes.empty()) {
    writes_.memory = memory;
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
  std::vector<std::uint8_t> payload{MemoryByte(block.memory), High(block.address), Low(block.address)};
  payload.insert(payload.end(), block.bytes.begin(), block.bytes.end());
  const double eachMs = WriteBudgetMs + 2 * InstructionBudgetMs();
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
         {MemoryByte(block.memory), High(block.address), Low(block.address), static_cast<std::uint8_t>(block.bytes.size())},
         InstructionBudgetMs() * static_cast<double>(block.bytes.size()));
}

void BridgeLink::Submit(Command command, std::vector<std::uint8_t> payload, double budgetMs, std::int64_t mark) {
  // After a failure only the release goes to the board: nothing more of the job is written.
  const auto allowed = [&] { return !failure_ || command == Command::Leave; };
  if (!allowed() || !channel_.MakeRoom() || !allowed()) return;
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
