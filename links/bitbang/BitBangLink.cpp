#include "links/bitbang/BitBangLink.h"

#include <cmath>

#include "base/DrelvanError.h"
#include "links/bitbang/BitBang.h"
#include "links/bitbang/DataPolling.h"

namespace drelvan {

namespace {

// The erase lets the clock settle this long before reset rises.
constexpr double EraseClockSettleMs = 10;
// After each line a job asserts on entry (after reset, for the erase).
constexpr double EntrySettleMs = 100;

// What each line drives on the chip, and how a change of it is said.
struct LineWords {
  const char* change;  // "start a break"
  const char* drives;  // "data line"
};

LineWords WordsFor(LineChange change) {
  switch (change) {
    case LineChange::SetDtr: return {"set DTR", "reset line"};
    case LineChange::ClearDtr: return {"clear DTR", "reset line"};
    case LineChange::SetRts: return {"set RTS", "clock line"};
    case LineChange::ClearRts: return {"clear RTS", "clock line"};
    case LineChange::StartBreak: return {"start a break", "data line"};
    case LineChange::StopBreak: return {"end a break", "data line"};
  }
  return {"change a line", "lines"};
}

WriteOutcome::End EndOf(PollResult result) {
  switch (result) {
    case PollResult::Done: return WriteOutcome::End::Polled;
    case PollResult::Late: return WriteOutcome::End::Late;
    case PollResult::StillBusy: return WriteOutcome::End::StillBusy;
    case PollResult::PortFailed: break;
  }
  return WriteOutcome::End::PortFailed;
}

// What is made while it lives goes out in one transfer.
struct KeptWhole {
  SerialLines& lines;
  explicit KeptWhole(SerialLines& l) : lines(l) { lines.KeepStreamWhole(true); }
  ~KeptWhole() { lines.KeepStreamWhole(false); }
  KeptWhole(const KeptWhole&) = delete;
  KeptWhole& operator=(const KeptWhole&) = delete;
};

}  // namespace

LinkAbilities BitBangLink::Abilities() const {
  return {.instructionMs = InstructionMsAt(phaseMs_), .readsMiso = misoWired_, .streamsPolledWrites = Streams()};
}

bool BitBangLink::Open() { return lines_.OpenPort(ModeString(port_.number)); }

std::string BitBangLink::NotReadyReason() const { return Reason(lines_.OpenError().reason); }

std::string BitBangLink::Reason(const std::string& systemText) const {
  // The system names the device it was asked for; when the user named the port by that same
  // path, once is enough. A port shown by another name ("sim") stands for its COM name, which
  // would only confuse.
  for (const std::string& name : {port_.MessageName(), port_.shownPath.empty() ? std::string() : ComName(port_.number)}) {
    const std::string prefix = name + ": ";
    if (!name.empty() && systemText.rfind(prefix, 0) == 0) return systemText.substr(prefix.size());
  }
  return systemText;
}

void BitBangLink::Enter(Entry entry) {
  // Each job learns the chip's write cycle afresh, and starts with no answers pending.
  plan_ = PollPlan(lines_.RoundTripMs(), phaseMs_);
  stream_.Begin();
  queued_ = 0;
  switch (entry) {
    case Entry::Erase:
      lines_.SetRts(false);
      lines_.DelayMs(EraseClockSettleMs);
      lines_.SetDtr(true);
      lines_.DelayMs(EntrySettleMs);
      break;
    case Entry::Program:
      lines_.SetRts(true);
      lines_.DelayMs(EntrySettleMs);
      lines_.SetDtr(true);
      lines_.DelayMs(EntrySettleMs);
      break;
    case Entry::Image:
      lines_.SetDtr(true);
      lines_.DelayMs(EntrySettleMs);
      lines_.SetBreak(true);
      lines_.DelayMs(EntrySettleMs);
      break;
  }
  SendInstruction(lines_, ProgrammingEnable, phaseMs_);
}

void BitBangLink::Release(ReleaseOrder order) {
  // A job that stopped with writes streamed: their answers tell whether the last is still
  // writing, and reset never drops inside a write cycle.
  stream_.Drain();
  if (stream_.LastStillBusy()) lines_.DelayMs(PollGraceMs);
  // The reset let go ends the job: on lines that stream their changes, all of it goes out with
  // that change, so that a transfer that fails at the end is seen by the job's last connection
  // check. The last change goes out before the release ends too, so that the close has nothing
  // left to send whose loss no one would see.
  if (order == ReleaseOrder::Erase) {
    lines_.SetRts(false);
    lines_.SetDtr(false);
    lines_.SendStream();
    lines_.SetBreak(false);
  } else {
    lines_.SetBreak(false);
    lines_.SetDtr(false);
    lines_.SendStream();
    lines_.SetRts(false);
  }
  lines_.SendStream();
}

void BitBangLink::Send(const Instruction& instruction) { SendInstruction(lines_, instruction, phaseMs_); }

void BitBangLink::Deliver() {
  lines_.SendStream();
  stream_.Drain();
}

void BitBangLink::QueueRead(const Instruction& read) {
  // The answers of streamed writes come first: a read queued behind them would be taken as theirs.
  if (stream_.Pending()) stream_.Drain();
  QueueReadInstruction(lines_, read, phaseMs_);
  ++queued_;
}

std::vector<std::uint8_t> BitBangLink::TakeAnswers(Answers which) {
  // A serial port has read each answer as it came; a batch waits until it is full.
  if (which == Answers::Ready && lines_.BatchesCtsReads() && queued_ < ReadsPerBatch) return {};
  queued_ = 0;
  return TakeQueuedBytes(lines_);
}

WriteOutcome BitBangLink::Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) {
  // The write and its wait or poll go out in one transfer, whatever way out this takes.
  const KeptWhole whole(lines_);
  if (wait.poll && Streams()) return stream_.Write(memory, address, data, plan_);
  return WriteAndWait(memory, address, data, wait);
}

WriteOutcome BitBangLink::SettleWrites() {
  if (!Streams()) return {};
  const KeptWhole whole(lines_);
  return stream_.Settle(plan_);
}

WriteOutcome BitBangLink::WriteAndWait(Memory memory, std::uint16_t address, std::uint8_t data,
                                       const WriteWait& wait) {
  const bool batches = lines_.BatchesCtsReads();
  plan_.SetFixedMs(FixedWriteWaitMsAt(phaseMs_) + wait.furtherWaitMs);
  // Where each look at the answers is a round trip, a byte is polled only while that costs less
  // than the fixed wait; the serial port reads at once and polls every byte.
  if (!wait.poll || (batches && !plan_.PollNext())) {
    memory == Memory::Code ? WriteCodeByte(lines_, address, data, phaseMs_) : WriteDataByte(lines_, address, data, phaseMs_);
    return {};
  }
  for (int tries = 1;; ++tries) {
    const double writtenAt = SendTimedWrite(lines_, memory, address, data, phaseMs_);
    const PollTiming timing = batches ? plan_.Next() : PollTiming{.phaseMs = phaseMs_};
    const PollOutcome outcome = PollWrite(lines_, memory, address, data, writtenAt, timing);
    if (batches) plan_.Learn(outcome);
    if (outcome.result == PollResult::Late) return LateOutcome(outcome.ms, outcome.lastBusyMs, batches);
    if (outcome.result != PollResult::Done) return Ended(EndOf(outcome.result), outcome.ms);
    // The MSB said the write has ended; the answer that said so is the cell itself, which tells
    // whether it took. One that did not is written again, as a streamed byte is.
    if (outcome.answer == data) return Ended(WriteOutcome::End::Polled, outcome.ms);
    if (tries == MostWriteTries) {
      WriteOutcome notTaken = Ended(WriteOutcome::End::NotTaken, outcome.ms);
      notTaken.readBack = outcome.answer;
      return notTaken;
    }
  }
}

void BitBangLink::CheckConnection() const {
  const auto& failure = lines_.FirstLineFailure();
  if (!failure) return;
  const LineWords words = WordsFor(failure->change);
  const std::string name = port_.MessageName();
  const std::string reason = Reason(failure->reason);
  const std::string because = reason.empty() ? "" : " (" + reason + ")";
  if (failure->ctsRead && failure->cause == LineFailure::Cause::Refused) {
    throw DrelvanError(name + ": the adapter refused to read CTS, so it cannot read the chip's MISO" + because);
  }
  switch (failure->cause) {
    case LineFailure::Cause::Refused:
      throw DrelvanError(name + ": the adapter refused to " + words.change + ", so it cannot drive the chip's " +
                         words.drives + because);
    case LineFailure::Cause::TooSlow:
      throw DrelvanError(name + ": the adapter took " + std::to_string(std::lround(failure->ms)) + " ms to " +
                         words.change + ", far longer than any wait of a job: it fakes its breaks and cannot " +
                         "drive the chip's " + words.drives);
    case LineFailure::Cause::Lost:
      break;
  }
  throw DrelvanError(name + ": connection lost" + because);
}

}  // namespace drelvan
