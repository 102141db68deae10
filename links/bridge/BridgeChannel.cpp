#include "links/bridge/BridgeChannel.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace drelvan::bridge {

namespace {

// What the board takes beyond its own work, and how often a frame is sent again before the
// board counts as gone.
constexpr double AnswerSlackMs = 250;
constexpr int MostSends = 5;
// From the open's reset to the board: far more than USB's latency, far less than a bootloader.
constexpr double ResetSettleMs = 100;
constexpr std::uint8_t HelloAnswer = static_cast<std::uint8_t>(Command::Hello) | AnswerBit;

}  // namespace

Channel::Channel(std::unique_ptr<SerialBytes> port, std::string name, std::string device, long baud,
                 double helloWaitMs, ChannelListener& listener)
    : port_(std::move(port)), name_(std::move(name)), device_(std::move(device)), baud_(baud),
      helloWaitMs_(helloWaitMs), listener_(listener) {}

Channel::~Channel() { port_->Close(); }

double Channel::NowMs() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
}

double Channel::TransferMs(std::size_t count) const {
  return static_cast<double>(count) * 10 * 1000 / static_cast<double>(baud_);
}

bool Channel::Open() {
  gone_ = false;
  lost_.reset();
  inFlight_.clear();
  reason_.clear();
  reasonIsWhole_ = false;
  if (!ready_ || !port_->IsOpen()) {
    ready_ = false;
    if (!port_->Open(device_, baud_)) {
      reason_ = port_->Reason();
      return false;
    }
    // The open reset the board, which takes a moment to reach it: a hello the firmware sent just
    // before would otherwise be taken for the restarted one's, and the next bytes go to its
    // bootloader.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ResetSettleMs));
    std::uint8_t stale[256];
    while (port_->Read(stale, sizeof stale, 0) > 0) {
    }
    reader_ = FrameReader(LongestHelloPayload);
    WaitForHello();
    if (!port_->IsOpen()) return false;
    ready_ = true;
  }
  Greet();
  return ready_;
}

void Channel::Refuse(const std::string& message) {
  port_->Close();
  ready_ = false;
  reason_ = message;
  reasonIsWhole_ = true;
}

void Channel::Close() {
  port_->Close();
  ready_ = false;
}

void Channel::WaitForHello() {
  // A board the open reset is in its bootloader, which would take any byte as a command: the
  // host says nothing until the firmware speaks.
  const double until = NowMs() + helloWaitMs_;
  long received = 0;
  for (;;) {
    while (std::optional<Frame> frame = reader_.Next()) {
      if (frame->command != HelloAnswer) continue;
      const std::string wrong = ReadHello(frame->payload, hello_);
      if (!wrong.empty()) Refuse(name_ + wrong + ": run drelvan-cli bridge-install");
      return;
    }
    const double left = until - NowMs();
    if (left <= 0) break;
    std::uint8_t bytes[256];
    const long got = port_->Read(bytes, sizeof bytes, static_cast<int>(std::ceil(std::min(left, 100.0))));
    if (got < 0) {
      Refuse(name_ + ": connection lost (" + port_->Reason() + ")");
      return;
    }
    reader_.Add(bytes, static_cast<std::size_t>(got));
    received += got;
  }
  Refuse(NoHelloText(name_, received, helloWaitMs_, baud_));
}

void Channel::Greet() {
  // The board counts frames from a Hello on: whatever number the last job ended at, and
  // whatever the board did while the port stood idle between two jobs.
  synced_ = false;
  greeting_.reset();
  if (MakeRoom()) Send(Command::Hello, {}, 5);
  AwaitAll();
  std::string wrong;
  if (lost_) {
    wrong = *lost_;
  } else if (!greeting_) {
    wrong = name_ + ": the bridge did not answer hello";
  } else if (greeting_->payload.empty() || greeting_->payload[0] != 0) {
    wrong = name_ + ": the bridge refused " +
            (greeting_->payload.empty() ? std::string("a frame") : StatusText(greeting_->payload[0]));
  } else if (const std::string fields = ReadHello(greeting_->payload, hello_); !fields.empty()) {
    wrong = name_ + fields + ": run drelvan-cli bridge-install";
  }
  if (!wrong.empty()) {
    Refuse(wrong);
    return;
  }
  reader_.ExpectPayloadsUpTo(LongestPayloadOf(hello_));
  synced_ = true;
}

bool Channel::MakeRoom() {
  if (gone_) return false;
  // Two frames in flight: the board has the next one while it works on this one.
  while (inFlight_.size() >= 2) {
    if (!AwaitOldest()) return false;
  }
  return true;
}

void Channel::Send(Command command, std::vector<std::uint8_t> payload, double budgetMs, std::int64_t mark) {
  if (gone_) return;
  seq_ = static_cast<std::uint8_t>(seq_ == 255 ? 1 : seq_ + 1);  // 0 is the board's own hello
  Pending pending;
  pending.frame = {seq_, static_cast<std::uint8_t>(command), std::move(payload)};
  pending.bytes = EncodeFrame(pending.frame);
  pending.budgetMs = budgetMs;
  pending.mark = mark;
  if (!port_->Write(pending.bytes.data(), pending.bytes.size())) {
    PortFailed(port_->Reason());
    return;
  }
  inFlight_.push_back(std::move(pending));
}

void Channel::AwaitAll() {
  while (!inFlight_.empty()) {
    if (!AwaitOldest()) return;
  }
}

void Channel::TakeArrived() {
  if (!inFlight_.empty() && ReadSome(0)) FinishAnswered();
}

bool Channel::ReadSome(int timeoutMs) {
  std::uint8_t bytes[256];
  const long got = port_->Read(bytes, sizeof bytes, timeoutMs);
  if (got < 0) {
    PortFailed(port_->Reason());
    return false;
  }
  reader_.Add(bytes, static_cast<std::size_t>(got));
  while (std::optional<Frame> frame = reader_.Next()) {
    if (synced_ && frame->seq == 0 && frame->command == HelloAnswer) {
      // The board's own hello, which it says only until a host speaks to it: it started again
      // (its reset, or its supply), or took this host for gone. Either way it has let go of the
      // chip and drops every frame of this job. What it answered before it said so it did do:
      // those answers are passed on first, in order, so the listing ends where the chip's writes
      // end.
      FinishAnswered();
      Lose(name_ + ": the board started again in the middle of the job (a reset, a dip in its supply, or this "
                   "program silent for over 1.5 s) and let go of the chip");
      return false;
    }
    for (Pending& pending : inFlight_) {
      if (pending.frame.seq == frame->seq && (pending.frame.command | AnswerBit) == frame->command) {
        pending.answer = std::move(*frame);
        break;
      }
    }
    // Anything else is the board's unprompted hello or the answer to a frame sent twice.
  }
  return got > 0;
}

bool Channel::AwaitOldest() {
  for (int sends = 1;; ++sends) {
    // The oldest frame's time: the bytes of every frame in flight (its own may queue behind
    // them when sent again), its work, and its answer. Far shorter than the board's wait for a
    // host gone quiet, so a frame lost is sent again before the board lets go of the chip.
    const std::size_t longestAnswer = FrameOverhead + LongestAnswerOf(hello_);
    double budget = AnswerSlackMs + inFlight_.front().budgetMs;
    for (const Pending& pending : inFlight_) budget += TransferMs(pending.bytes.size() + longestAnswer);
    const double until = NowMs() + budget;
    while (!inFlight_.front().answer) {
      const double left = until - NowMs();
      if (left <= 0) break;
      ReadSome(static_cast<int>(std::ceil(std::min(left, 50.0))));
      if (gone_) return false;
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

void Channel::FinishAnswered() {
  // Only from the oldest on: the board runs frames in order, so an answer behind a frame still
  // unanswered says nothing of the bytes in front of it.
  while (!inFlight_.empty() && inFlight_.front().answer) {
    Pending done = std::move(inFlight_.front());
    inFlight_.pop_front();
    Finish(done);
  }
}

void Channel::Finish(const Pending& pending) {
  if (pending.frame.command == static_cast<std::uint8_t>(Command::Hello)) {
    greeting_ = *pending.answer;
    return;
  }
  listener_.Answered(pending.frame, *pending.answer, pending.mark);
}

void Channel::PortFailed(const std::string& reason) {
  Lose(name_ + ": connection lost" + (reason.empty() ? "" : " (" + reason + ")"));
}

void Channel::Lose(const std::string& message) {
  gone_ = true;
  synced_ = false;
  inFlight_.clear();
  if (!lost_) lost_ = message;
  listener_.Lost(message);
}

}  // namespace drelvan::bridge
