#include "links/bridge/BridgeLink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/ChipDescription.h"
#include "base/DrelvanError.h"
#include "protocol/SlowWriteText.h"

namespace drelvan {

using bridge::Command;
using bridge::Frame;

namespace {

// What the board takes beyond its own work, and how often a frame is sent again before the
// board counts as gone.
constexpr double AnswerSlackMs = 250;
constexpr int MostSends = 5;
// The board's entry: its waits (at most 10 + 100 or 100 + 100 ms) and Programming Enable.
constexpr double EntryBudgetMs = 260;
// A byte's write and poll on the board at most, beyond its instructions: the limit, and for the
// last byte of a block the grace after it (a byte still busy at the limit ends the block).
constexpr double WriteBudgetMs = 5;
constexpr double GraceBudgetMs = 20;
// The board's own cycles around each phase, as a share of it at the shortest phases.
constexpr double PhaseMargin = 2.5;
// From the open's reset to the board: far more than USB's latency, far less than a bootloader.
constexpr double ResetSettleMs = 100;

std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value); }

std::uint8_t MemoryByte(Memory memory) { return memory == Memory::Data ? 1 : 0; }

std::string StatusText(std::uint8_t status) {
  switch (static_cast<bridge::Status>(status)) {
    case bridge::Status::Ok: return "done";
    case bridge::Status::UnknownCommand: return "a command it does not know";
    case bridge::Status::BadLength: return "a frame of the wrong length";
    case bridge::Status::NotEntered: return "a command outside programming mode";
    case bridge::Status::BadArgument: return "a value out of range";
  }
  return "status " + std::to_string(status);
}

}  // namespace

BridgeLink::BridgeLink(std::unique_ptr<SerialBytes> port, std::string name, std::string device,
                       InterruptRequest& interrupt, BridgeSettings settings)
    : port_(std::move(port)), name_(std::move(name)), device_(std::move(device)), interrupt_(interrupt),
      settings_(settings) {}

BridgeLink::~BridgeLink() { port_->Close(); }

LinkAbilities BridgeLink::Abilities() const {
  // 48 phases of the board's clock, and a frame's share of the UART.
  return {.instructionMs = 48 * settings_.phaseCycles / 16000.0 + TransferMs(1), .readsMiso = true, .misoWire = "D12"};
}

double BridgeLink::InstructionBudgetMs() const {
  // 48 phases of the board's clock, the board's own cycles around them counted generously.
  return 48 * settings_.phaseCycles * PhaseMargin / 16000.0 + 0.05;
}

double BridgeLink::TransferMs(std::size_t bytes) const {
  return static_cast<double>(bytes) * 10 * 1000 / static_cast<double>(settings_.baud);
}

double BridgeLink::NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

void BridgeLink::Wait(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

bool BridgeLink::Open() {
  failure_.reset();
  portFailed_ = false;
  inFlight_.clear();
  writes_ = {};
  reads_ = {};
  answers_.clear();
  if (ready_ && port_->IsOpen()) {
    Greet();
    return true;
  }
  ready_ = false;
  if (!port_->Open(device_, settings_.baud)) {
    reason_ = port_->Reason();
    return false;
  }
  // The open reset the board, which takes a moment to reach it: a hello the firmware sent just
  // before would otherwise be taken for the restarted one's, and the next bytes go to its
  // bootloader.
  Wait(ResetSettleMs);
  std::uint8_t stale[256];
  while (port_->Read(stale, sizeof stale, 0) > 0) {
  }
  reader_ = {};
  WaitForHello();
  ready_ = true;
  Greet();
  return true;
}

void BridgeLink::Greet() {
  // The board counts frames from a Hello on: whatever number the last job ended at, and
  // whatever the board did while the port stood idle between two jobs.
  synced_ = false;
  greeting_.reset();
  Submit(Command::Hello, {}, 5);
  AwaitAll();
  if (!failure_ && greeting_) CheckHello(*greeting_);
  if (failure_ || !greeting_) {
    const std::string message = failure_ ? *failure_ : name_ + ": the bridge did not answer hello";
    port_->Close();
    ready_ = false;
    throw DrelvanError(message);
  }
  synced_ = true;
}

void BridgeLink::CheckHello(const std::vector<std::uint8_t>& payload) {
  // Every field against what this program can use: a block it cannot build or the board
  // cannot take would make frames the board drops, one by one, until the job times out.
  std::string wrong;
  if (payload.size() < 6 || payload[0] != 0) {
    wrong = ": its hello is not one this program can read";
  } else {
    hello_ = {payload[1], payload[2], payload[3], payload[4], payload[5]};
    const std::string firmware = ": firmware " + std::to_string(hello_.major) + "." + std::to_string(hello_.minor);
    if (hello_.major != bridge::FirmwareMajorNeeded) {
      wrong = firmware + ", this program needs " + std::to_string(bridge::FirmwareMajorNeeded) + ".x";
    } else if (hello_.protocol != bridge::ProtocolVersion) {
      wrong = firmware + " speaks protocol " + std::to_string(hello_.protocol) + ", this program protocol " +
              std::to_string(bridge::ProtocolVersion);
    } else if (hello_.largestBlock < 1 || hello_.largestBlock > bridge::LargestBlock) {
      wrong = firmware + " takes blocks of " + std::to_string(hello_.largestBlock) +
              " bytes, this program sends 1 to " + std::to_string(bridge::LargestBlock);
    } else if ((hello_.abilities & (bridge::AbilityEeprom | bridge::AbilityLock)) !=
               (bridge::AbilityEeprom | bridge::AbilityLock)) {
      wrong = firmware + " lacks the EEPROM's or the lock bits' commands, which this program uses";
    }
  }
  if (wrong.empty()) return;
  port_->Close();
  ready_ = false;
  throw DrelvanError(name_ + wrong + ": run drelvan-cli bridge-install");
}

void BridgeLink::WaitForHello() {
  // A board the open reset is in its bootloader, which would take any byte as a command: the
  // host says nothing until the firmware speaks.
  const double until = NowMs() + settings_.helloWaitMs;
  long received = 0;
  for (;;) {
    while (std::optional<Frame> frame = reader_.Next()) {
      if (frame->command != (static_cast<std::uint8_t>(Command::Hello) | bridge::AnswerBit)) continue;
      CheckHello(frame->payload);
      return;
    }
    const double left = until - NowMs();
    if (left <= 0) break;
    std::uint8_t bytes[256];
    const long got = port_->Read(bytes, sizeof bytes, static_cast<int>(std::ceil(std::min(left, 100.0))));
    if (got < 0) {
      const std::string reason = port_->Reason();
      port_->Close();
      throw DrelvanError(name_ + ": connection lost (" + reason + ")");
    }
    reader_.Add(bytes, static_cast<std::size_t>(got));
    received += got;
  }
  port_->Close();
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%g", settings_.helloWaitMs / 1000);
  const std::string baud = std::to_string(settings_.baud);
  const std::string start = "no bridge on " + name_ + ": ";
  // Bytes that make no frame are what a UART makes of another rate; silence is no firmware (or
  // one built for a rate so far off that nothing came through).
  if (received > 0) {
    throw DrelvanError(start + std::to_string(received) + (received == 1 ? " byte" : " bytes") + " came in " +
                       seconds + " s at " + baud + " baud, but no hello; is " + baud +
                       " the firmware's rate? (--baud; it is " + std::to_string(BridgeSettings{}.baud) +
                       " unless the firmware was built for another)");
  }
  if (settings_.baud != BridgeSettings{}.baud) {
    throw DrelvanError(start + "nothing answered hello in " + seconds + " s at " + baud +
                       " baud; is the firmware installed, and built for " + baud + " baud?");
  }
  throw DrelvanError(start + "nothing answered hello in " + seconds + " s; is the firmware installed?");
}

void BridgeLink::Close() {
  // What is in flight is answered first, so that the next job on the port starts clean.
  if (!portFailed_ && port_->IsOpen()) {
    FlushWrites();
    FlushReads();
    AwaitAll();
  }
  if (portFailed_) {
    port_->Close();
    ready_ = false;
  }
}

void BridgeLink::Enter(Entry entry) {
  const std::uint8_t kind = entry == Entry::Erase ? 0 : entry == Entry::Image ? 2 : 1;
  Submit(Command::Enter, {High(settings_.phaseCycles), Low(settings_.phaseCycles), kind}, EntryBudgetMs);
  AwaitAll();
}

void BridgeLink::Release(ReleaseOrder order) {
  // After a byte that did not take the port still works: the board lets go in the job's order.
  // After a lost port the board lets go by itself once the host is quiet.
  if (portFailed_) return;
  FlushWrites();
  FlushReads();
  AwaitAll();
  if (portFailed_) return;
  Submit(Command::Leave, {static_cast<std::uint8_t>(order == ReleaseOrder::Erase ? 0 : 1)}, 5);
  AwaitAll();
}

void BridgeLink::Send(const Instruction& instruction) {
  FlushWrites();
  FlushReads();
  static_assert(ChipEraseWaitMs <= bridge::LongestWaitMs, "the board refuses a longer wait");
  if (instruction == ChipErase) {
    // The board holds reset through the erase itself; the job's own wait follows.
    Submit(Command::Erase, {High(static_cast<std::uint16_t>(ChipEraseWaitMs)), Low(static_cast<std::uint16_t>(ChipEraseWaitMs))},
           ChipEraseWaitMs);
  } else if (instruction[0] == 0xAC && (instruction[1] & 0x07) == 0x07) {
    Submit(Command::Lock, {instruction[1]}, 1);
  } else if (instruction == ProgrammingEnable) {
    return;  // the board's entry sent it
  } else {
    throw DrelvanError(name_ + ": the bridge has no command for the instruction " + std::to_string(instruction[0]));
  }
  AwaitAll();
}

void BridgeLink::QueueRead(const Instruction& read) {
  FlushWrites();
  const bool data = (read[0] & 0x07) == 0x05;
  const Memory memory = data ? Memory::Data : Memory::Code;
  const std::uint16_t address =
      static_cast<std::uint16_t>(((read[0] >> 3) & (data ? 0x07 : 0x1F)) << 8 | read[1]);
  if (!reads_.bytes.empty() &&
      (reads_.memory != memory || address != reads_.address + reads_.bytes.size() || reads_.bytes.size() == hello_.largestBlock)) {
    FlushReads();
  }
  if (reads_.bytes.empty()) {
    reads_.memory = memory;
    reads_.address = address;
  }
  reads_.bytes.push_back(0);  // a place for its answer
}

std::vector<std::uint8_t> BridgeLink::TakeAnswers(Answers which) {
  if (which == Answers::All) {
    FlushReads();
    AwaitAll();
  } else if (reads_.bytes.size() == hello_.largestBlock) {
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
  if (!writes_.bytes.empty() && (writes_.memory != memory || address != writes_.address + writes_.bytes.size() ||
                                 writes_.bytes.size() == hello_.largestBlock)) {
    FlushWrites();
  }
  if (writes_.bytes.empty()) {
    writes_.memory = memory;
    writes_.address = address;
    writes_.firstPosition = position_;
  }
  writes_.bytes.push_back(data);
  ++position_;
  if (writes_.bytes.size() == hello_.largestBlock) FlushWrites();
  // Answers that have come in meanwhile, without waiting: a byte that did not take is known
  // as early as the port allows.
  if (!failure_ && !inFlight_.empty() && ReadSome(0)) FinishAnswered();
  // Every byte is polled on the board.
  return Ended(WriteOutcome::End::Polled);
}

void BridgeLink::Deliver() {
  FlushWrites();
  FlushReads();
  AwaitAll();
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
  Pending extra;
  extra.firstPosition = block.firstPosition;
  extra.memory = block.memory;
  extra.address = block.address;
  const double eachMs = WriteBudgetMs + 2 * InstructionBudgetMs();
  Submit(Command::Write, std::move(payload), eachMs * static_cast<double>(block.bytes.size()) + GraceBudgetMs,
         std::move(extra));
}

void BridgeLink::FlushReads() {
  if (reads_.bytes.empty()) return;
  Block block = std::move(reads_);
  reads_ = {};
  if (failure_) {
    answers_.resize(answers_.size() + block.bytes.size(), 0);
    return;
  }
  Pending extra;
  extra.reads = true;
  Submit(Command::Read,
         {MemoryByte(block.memory), High(block.address), Low(block.address), static_cast<std::uint8_t>(block.bytes.size())},
         InstructionBudgetMs() * static_cast<double>(block.bytes.size()), std::move(extra));
}

void BridgeLink::Submit(Command command, std::vector<std::uint8_t> payload, double budgetMs) {
  Submit(command, std::move(payload), budgetMs, Pending{});
}

void BridgeLink::Submit(Command command, std::vector<std::uint8_t> payload, double budgetMs, Pending extra) {
  // After a failure only the release goes to the board: nothing more of the job is written.
  if (portFailed_ || (failure_ && command != Command::Leave)) return;
  // Two frames in flight: the board has the next one while it works on this one.
  while (inFlight_.size() >= 2) {
    if (!AwaitOldest()) return;
  }
  if (failure_ && command != Command::Leave) return;
  seq_ = static_cast<std::uint8_t>(seq_ == 255 ? 1 : seq_ + 1);  // 0 is the board's own hello
  Pending pending = std::move(extra);
  pending.frame = {seq_, static_cast<std::uint8_t>(command), std::move(payload)};
  pending.bytes = bridge::EncodeFrame(pending.frame);
  pending.budgetMs = budgetMs;
  if (!port_->Write(pending.bytes.data(), pending.bytes.size())) {
    PortFailed(port_->Reason());
    return;
  }
  inFlight_.push_back(std::move(pending));
}

void BridgeLink::AwaitAll() {
  while (!inFlight_.empty()) {
    if (!AwaitOldest()) return;
  }
}

bool BridgeLink::ReadSome(int timeoutMs) {
  std::uint8_t bytes[256];
  const long got = port_->Read(bytes, sizeof bytes, timeoutMs);
  if (got < 0) {
    PortFailed(port_->Reason());
    return false;
  }
  reader_.Add(bytes, static_cast<std::size_t>(got));
  while (std::optional<Frame> frame = reader_.Next()) {
    if (synced_ && frame->seq == 0 && frame->command == (static_cast<std::uint8_t>(Command::Hello) | bridge::AnswerBit)) {
      // The board's own hello, which it says only until a host speaks to it: it started again
      // (its reset, or its supply), or took this host for gone. Either way it has let go of the
      // chip and drops every frame of this job. What it answered before it said so it did do:
      // those answers go into the job's account first, in order, so the listing ends where the
      // chip's writes end.
      FinishAnswered();
      Lost(name_ + ": the board started again in the middle of the job (a reset, a dip in its supply, or this "
                   "program silent for over 1.5 s) and let go of the chip");
      return false;
    }
    for (Pending& pending : inFlight_) {
      if (pending.frame.seq == frame->seq && (pending.frame.command | bridge::AnswerBit) == frame->command) {
        pending.answer = std::move(*frame);
        break;
      }
    }
    // Anything else is the board's unprompted hello or the answer to a frame sent twice.
  }
  return got > 0;
}

bool BridgeLink::AwaitOldest() {
  for (int sends = 1;; ++sends) {
    // The oldest frame's time: the bytes of every frame in flight (its own may queue behind
    // them when sent again), its work, and its answer. Far shorter than the board's wait for a
    // host gone quiet, so a frame lost is sent again before the board lets go of the chip.
    double budget = AnswerSlackMs + inFlight_.front().budgetMs;
    for (const Pending& pending : inFlight_) budget += TransferMs(pending.bytes.size() + 70);
    const double until = NowMs() + budget;
    while (!inFlight_.front().answer) {
      const double left = until - NowMs();
      if (left <= 0) break;
      ReadSome(static_cast<int>(std::ceil(std::min(left, 50.0))));
      if (portFailed_) return false;
    }
    if (inFlight_.front().answer) break;
    if (sends == MostSends) {
      PortFailed("the bridge stopped answering");
      return false;
    }
    // Lost or damaged on its way, or its answer was: everything in flight goes again, in order;
    // the board answers a frame it has carried out from what it kept, without doing it twice.
    for (const Pending& pending : inFlight_) {
      ++resent_;
      if (!port_->Write(pending.bytes.data(), pending.bytes.size())) {
        PortFailed(port_->Reason());
        return false;
      }
    }
  }
  Pending done = std::move(inFlight_.front());
  inFlight_.pop_front();
  Finish(done);
  return true;
}

void BridgeLink::FinishAnswered() {
  // Only from the oldest on: the board runs frames in order, so an answer behind a frame still
  // unanswered says nothing of the bytes in front of it.
  while (!inFlight_.empty() && inFlight_.front().answer) {
    Pending done = std::move(inFlight_.front());
    inFlight_.pop_front();
    Finish(done);
  }
}

void BridgeLink::Finish(Pending& pending) {
  // Answers behind a failure say nothing the job can use: its account ends at the failure.
  if (failure_) return;
  const std::vector<std::uint8_t>& answer = pending.answer->payload;
  const auto command = static_cast<Command>(pending.frame.command);
  if (answer.empty() || answer[0] != 0) {
    Fail(name_ + ": the bridge refused " + (answer.empty() ? std::string("a frame") : StatusText(answer[0])));
    return;
  }
  if (command == Command::Hello) {
    greeting_ = answer;
    return;
  }
  if (command == Command::Read) {
    const std::size_t count = pending.frame.payload[3];
    if (answer.size() != 1 + count) {
      Fail(name_ + ": the bridge answered a read of " + std::to_string(count) + " bytes with " +
           std::to_string(answer.size() - 1));
      return;
    }
    answers_.insert(answers_.end(), answer.begin() + 1, answer.end());
    return;
  }
  if (command != Command::Write) return;
  const std::size_t count = pending.frame.payload.size() - 3;
  const std::size_t took = answer.size() >= 2 ? answer[1] : 0;
  delivered_ = pending.firstPosition + static_cast<std::int64_t>(std::min(took, count));
  if (took >= count) return;
  if (answer.size() < 5) {
    Fail(name_ + ": the bridge wrote " + std::to_string(took) + " of " + std::to_string(count) +
         " bytes and did not say why");
    return;
  }
  WriteOutcome outcome;
  outcome.end = answer[2] == bridge::WriteLate ? WriteOutcome::End::Late : WriteOutcome::End::StillBusy;
  outcome.ms = (answer[3] << 8 | answer[4]) / 1000.0;
  const auto address = static_cast<std::uint16_t>(pending.address + took);
  Fail(SlowWriteText(pending.memory, address, pending.frame.payload[3 + took], outcome));
  // The bytes after it were not written: nothing more goes to the board in this job.
  inFlight_.clear();
  writes_ = {};
}

void BridgeLink::PortFailed(const std::string& reason) {
  Lost(name_ + ": connection lost" + (reason.empty() ? "" : " (" + reason + ")"));
}

void BridgeLink::Lost(const std::string& message) {
  portFailed_ = true;
  synced_ = false;
  inFlight_.clear();
  Fail(message);
}

void BridgeLink::Fail(const std::string& message) {
  if (!failure_) failure_ = message;
}

}  // namespace drelvan
