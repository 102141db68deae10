#include "tests/bridge/FrameHost.h"

namespace drelvan::test {

using Clock = std::chrono::steady_clock;

FrameHost::FrameHost(const std::string& pty) : port_(MakeSystemSerialBytes()) { opened_ = port_->Open(pty, 115200); }

void FrameHost::Pump(int timeoutMs) {
  std::uint8_t bytes[256];
  const long got = port_->Read(bytes, sizeof bytes, timeoutMs);
  if (got <= 0) return;
  reader_.Add(bytes, static_cast<std::size_t>(got));
  while (std::optional<bridge::Frame> frame = reader_.Next()) heard_.push_back(std::move(*frame));
}

bool FrameHost::HeardHello(std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  const auto hello = static_cast<std::uint8_t>(static_cast<std::uint8_t>(bridge::Command::Hello) | bridge::AnswerBit);
  for (;;) {
    for (const bridge::Frame& frame : heard_) {
      if (frame.seq == 0 && frame.command == hello) return true;
    }
    if (Clock::now() >= until) return false;
    Pump(20);
  }
}

void FrameHost::Send(std::uint8_t seq, bridge::Command command, const std::vector<std::uint8_t>& payload) {
  const std::vector<std::uint8_t> bytes = bridge::EncodeFrame({seq, static_cast<std::uint8_t>(command), payload});
  port_->Write(bytes.data(), bytes.size());
}

bool FrameHost::Answered(std::uint8_t seq) const {
  for (const bridge::Frame& frame : heard_) {
    if (frame.seq == seq && (frame.command & bridge::AnswerBit)) return true;
  }
  return false;
}

std::optional<bridge::Frame> FrameHost::Answer(std::uint8_t seq, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    for (const bridge::Frame& frame : heard_) {
      if (frame.seq == seq && (frame.command & bridge::AnswerBit)) return frame;
    }
    if (Clock::now() >= until) return std::nullopt;
    Pump(20);
  }
}

}  // namespace drelvan::test
