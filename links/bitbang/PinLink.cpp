#include "links/bitbang/PinLink.h"

#include <cmath>

#include "base/DrelvanError.h"
#include "links/bitbang/BitBang.h"
#include "links/bitbang/DataPolling.h"
#include "port/PortMode.h"

namespace drelvan {

namespace {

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

}  // namespace

LinkAbilities PinLink::Abilities() const {
  return {.instructionMs = InstructionMsAt(phaseMs_, chip_.instructionLength),
          .readsMiso = misoWired_, .streamsPolledWrites = policy_->Streams(),
          .misoOpenReadsHigh = pins_.DataOutPulledUp(), .pageMode = chip_.pageSize > 0};
}

std::string PinLink::Reason(const std::string& systemText) const {
  // The system names the device it was asked for; when the user named the port by that same
  // path, once is enough. A port shown by another name ("sim") stands for its COM name, which
  // would only confuse.
  for (const std::string& name : {port_.MessageName(), port_.shownPath.empty() ? std::string() : ComName(port_.number)}) {
    const std::string prefix = name + ": ";
    if (!name.empty() && systemText.rfind(prefix, 0) == 0) return systemText.substr(prefix.size());
  }
  return systemText;
}

void PinLink::SetPin(ChipPin pin, bool high) {
  switch (pin) {
    case ChipPin::Reset: pins_.SetReset(high); return;
    case ChipPin::Clock: pins_.SetClock(high); return;
    case ChipPin::DataIn: pins_.SetDataIn(high); return;
  }
}

void PinLink::Enter(Entry entry) {
  // Each job learns the chip's write cycle afresh, and starts with no answers pending.
  policy_->Begin();
  queued_ = 0;
  // An answer a job before this one never took is not this job's.
  if (enablePending_) TakeQueuedBytes(pins_);
  enablePending_ = false;
  enableAnswer_.reset();
  heldAnswers_.clear();
  for (const EntryStep& step : EntryOf(chip_, entry)) {
    SetPin(step.pin, step.high);
    pins_.Delay(step.thenWaitMs);
  }
  // Where the chip answers in the last byte, that byte is clocked as a read's: the same bits go
  // in (MOSI stays at the 0 the byte before left), and the answer comes with the reads.
  const Instruction enable = ProgrammingEnableFor(chip_);
  if (misoWired_ && chip_.enableAnswer) {
    QueueReadInstruction(pins_, enable, phaseMs_);
    enablePending_ = true;
  } else {
    SendInstruction(pins_, enable, phaseMs_);
  }
}

std::optional<std::uint8_t> PinLink::EnableAnswer() {
  if (enablePending_) {
    enablePending_ = false;
    const std::vector<std::uint8_t> answers = TakeQueuedBytes(pins_);
    if (!answers.empty()) {
      enableAnswer_ = answers.front();
      heldAnswers_.insert(heldAnswers_.end(), answers.begin() + 1, answers.end());
    }
  }
  return enableAnswer_;
}

void PinLink::Release(ReleaseOrder order) {
  // A job that stopped with writes streamed: their answers tell whether the last is still
  // writing, and reset never drops inside a write cycle.
  policy_->Drain();
  if (policy_->LastStillBusy()) pins_.Delay(PollGraceMs);
  // The reset let go ends the job: where output is sent later, all of it goes out with that
  // change, so that a transfer that fails at the end is seen by the job's last connection
  // check. The last change goes out before the release ends too, so that the close has nothing
  // left to send whose loss no one would see.
  if (order == ReleaseOrder::Erase) {
    pins_.SetClock(false);
    pins_.SetReset(false);
    SendAll();
    pins_.SetDataIn(true);
  } else {
    pins_.SetDataIn(true);
    pins_.SetReset(false);
    SendAll();
    pins_.SetClock(false);
  }
  SendAll();
}

void PinLink::Send(const Instruction& instruction) { SendInstruction(pins_, instruction, phaseMs_); }

void PinLink::Deliver() {
  SendAll();
  policy_->Drain();
}

void PinLink::QueueRead(const Instruction& read) {
  // The answers of streamed writes come first: a read queued behind them would be taken as theirs.
  policy_->Drain();
  QueueReadInstruction(pins_, read, phaseMs_);
  ++queued_;
}

std::vector<std::uint8_t> PinLink::TakeAnswers(Answers which) {
  // Pins that read at once have read each answer as it came; a batch waits until it is full.
  if (which == Answers::Ready && pins_.BatchesReads() && queued_ < ReadsPerBatch) return {};
  queued_ = 0;
  std::vector<std::uint8_t> answers = TakeQueuedBytes(pins_);
  if (enablePending_) {
    enablePending_ = false;
    if (!answers.empty()) {
      enableAnswer_ = answers.front();
      answers.erase(answers.begin());
    }
  }
  if (heldAnswers_.empty()) return answers;
  answers.insert(answers.begin(), heldAnswers_.begin(), heldAnswers_.end());
  heldAnswers_.clear();
  return answers;
}

WriteOutcome PinLink::Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) {
  // A poll takes the pins' answers itself: Programming Enable's must not be taken for its.
  if (enablePending_) EnableAnswer();
  return policy_->Write(memory, address, data, wait);
}

WriteOutcome PinLink::WritePage(std::uint16_t pageStart, const std::vector<std::uint8_t>& bytes, const WriteWait& wait) {
  if (chip_.pageSize == 0) return ProgrammerLink::WritePage(pageStart, bytes, wait);
  if (bytes.size() != chip_.pageSize) {
    throw DrelvanError(std::string("a page of the ") + chip_.name + " is " + std::to_string(chip_.pageSize) +
                       " bytes, not " + std::to_string(bytes.size()));
  }
  // Nothing may be in the chip's write cycle when the page begins, and Programming Enable's
  // answer is taken before the page's bytes, as a write's poll takes it.
  if (enablePending_) EnableAnswer();
  policy_->Drain();
  const double writtenAt = SendTimedPage(pins_, chip_, pageStart, bytes, phaseMs_);
  // Counted from the page's last rising edge, on the pins' own clock: the FT232R's samples or
  // the serial port's counter, so never shorter than the chip's cycle.
  WaitUntil(pins_, writtenAt, PageWriteWaitMs(chip_, crystalMhz_));
  return Ended(WriteOutcome::End::Waited);
}

void PinLink::QueueReadPage(std::uint16_t pageStart) {
  if (chip_.pageSize == 0) return ProgrammerLink::QueueReadPage(pageStart);
  policy_->Drain();
  QueueReadPageBytes(pins_, chip_, pageStart, phaseMs_);
  queued_ += chip_.pageSize;
}

void PinLink::CheckConnection() const {
  const auto& failure = pins_.FirstFailure();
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
