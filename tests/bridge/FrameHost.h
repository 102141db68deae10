#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/bridge/BridgeFrame.h"
#include "port/serial/SerialBytes.h"

namespace drelvan::test {

// A host that speaks the bridge's frames byte for byte, in whatever order a test chooses, on
// the board's pseudo-terminal: for the firmware's own rules, which BridgeLink never breaks.
class FrameHost {
 public:
  explicit FrameHost(const std::string& pty);

  bool Opened() const { return opened_; }
  // Waits, bounded, for the board's own hello (sequence 0).
  bool HeardHello(std::chrono::milliseconds limit = std::chrono::seconds(5));
  void Send(std::uint8_t seq, bridge::Command command, const std::vector<std::uint8_t>& payload = {});
  // The answer to frame seq, waited for up to limit; every frame heard meanwhile is kept.
  std::optional<bridge::Frame> Answer(std::uint8_t seq, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Every frame heard so far, in order.
  const std::vector<bridge::Frame>& Heard() const { return heard_; }
  void Forget() { heard_.clear(); }
  // Whether an answer to seq has been heard.
  bool Answered(std::uint8_t seq) const;

 private:
  void Pump(int timeoutMs);

  std::unique_ptr<SerialBytes> port_;
  bool opened_ = false;
  bridge::FrameReader reader_;
  std::vector<bridge::Frame> heard_;
};

}  // namespace drelvan::test
