#include "tests/bridge/FakeBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace drelvan::test {

std::vector<std::uint8_t> HelloPayload(int protocol, int major, int minor, int largest, int abilities) {
  return {0, static_cast<std::uint8_t>(protocol), static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
          static_cast<std::uint8_t>(largest), static_cast<std::uint8_t>(abilities)};
}

FakeBridge::FakeBridge(std::vector<std::uint8_t> hello, Answer answer)
    : hello_(std::move(hello)), answer_(std::move(answer)) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  pty_ = ::ptsname(master_);
  // Held open, raw, as the emulated board holds its own: nothing it says is echoed back, and a
  // host that closes its side leaves the master readable.
  slave_ = ::open(pty_.c_str(), O_RDWR | O_NOCTTY);
  termios settings{};
  ::tcgetattr(slave_, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave_, TCSANOW, &settings);
  ::fcntl(master_, F_SETFL, O_NONBLOCK);
  thread_ = std::thread([this] { Run(); });
}

FakeBridge::~FakeBridge() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void FakeBridge::Say(const bridge::Frame& frame) {
  const std::vector<std::uint8_t> bytes = bridge::EncodeFrame(frame);
  if (::write(master_, bytes.data(), bytes.size()) < 0) {
    // The host's side is full or gone: the frame is lost, as on a real port.
  }
}

void FakeBridge::Run() {
  const auto hello = static_cast<std::uint8_t>(static_cast<std::uint8_t>(bridge::Command::Hello) | bridge::AnswerBit);
  bridge::FrameReader reader;
  auto nextHello = std::chrono::steady_clock::now();
  bool spokenTo = false;
  while (!stop_) {
    if (!spokenTo && std::chrono::steady_clock::now() >= nextHello) {
      Say({0, hello, hello_});
      nextHello += std::chrono::milliseconds(100);
    }
    pollfd watched{master_, POLLIN, 0};
    ::poll(&watched, 1, 10);
    std::uint8_t bytes[256];
    const ssize_t got = ::read(master_, bytes, sizeof bytes);
    if (got <= 0) continue;
    reader.Add(bytes, static_cast<std::size_t>(got));
    while (std::optional<bridge::Frame> frame = reader.Next()) {
      spokenTo = true;
      ++heard_;
      const auto command = static_cast<std::uint8_t>(frame->command | bridge::AnswerBit);
      Say({frame->seq, command, frame->command == static_cast<std::uint8_t>(bridge::Command::Hello) ? hello_ : answer_(*frame)});
    }
  }
}

}  // namespace drelvan::test
