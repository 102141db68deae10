#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "links/bridge/BridgeFrame.h"

namespace drelvan::test {

// A board that says what a test makes it say, on a pseudo-terminal of its own: a hello with any
// fields, and any answer to each frame. It says its hello every 100 ms until a frame comes, and
// answers a Hello frame with the same fields.
class FakeBridge {
 public:
  // The payload of the answer to a frame, its status first.
  using Answer = std::function<std::vector<std::uint8_t>(const bridge::Frame&)>;
  FakeBridge(std::vector<std::uint8_t> hello, Answer answer);
  ~FakeBridge();
  FakeBridge(const FakeBridge&) = delete;
  FakeBridge& operator=(const FakeBridge&) = delete;

  const std::string& Pty() const { return pty_; }
  // The frames the host sent, of any kind.
  int FramesHeard() const { return heard_; }

 private:
  void Run();
  void Say(const bridge::Frame& frame);

  std::vector<std::uint8_t> hello_;
  Answer answer_;
  int master_ = -1, slave_ = -1;
  std::string pty_;
  std::atomic<bool> stop_{false};
  std::atomic<int> heard_{0};
  std::thread thread_;
};

// The payload of the firmware's own hello: status, protocol, major, minor, largest block, abilities.
std::vector<std::uint8_t> HelloPayload(int protocol = 1, int major = 2, int minor = 0, int largest = 64,
                                       int abilities = bridge::AbilityEeprom | bridge::AbilityLock);

}  // namespace drelvan::test
