#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/bridge/BridgeFrame.h"
#include "links/bridge/BridgeHello.h"
#include "port/serial/SerialBytes.h"

namespace drelvan::bridge {

// Told what comes back on the channel, in the order the frames were sent.
class ChannelListener {
 public:
  // The answer to a frame the listener sent, with the mark it gave it.
  virtual void Answered(const Frame& request, const Frame& answer, std::int64_t mark) = 0;
  // The board is out of reach for this job ("COM5: connection lost (...)"): nothing in flight
  // will be answered, nothing more can go.
  virtual void Lost(const std::string& message) = 0;

 protected:
  ~ChannelListener() = default;
};

// The frames between the host and a bridge board over a serial port's bytes: the board's hello
// after the open's reset, the host's Hello that starts the board's count, sequence numbers, two
// frames in flight so that the board never waits for the host's USB, and everything in flight
// sent again, in order, after a time-out or a damaged answer. It knows frames, not what they ask
// of the chip.
//
// The port stays open from the first Open until the channel is destroyed or closed, since opening
// it resets the board.
class Channel {
 public:
  Channel(std::unique_ptr<SerialBytes> port, std::string name, std::string device, long baud, double helloWaitMs,
          ChannelListener& listener);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Opens the port, unless it is open already, waits for the board's hello and greets it. False,
  // with the port closed, when no board answered or its hello has a field this program cannot
  // use; Reason then says why: the system's words when the port did not open, otherwise a whole
  // message that names the port (ReasonIsWhole).
  bool Open();
  const std::string& Reason() const { return reason_; }
  bool ReasonIsWhole() const { return reasonIsWhole_; }
  bool IsOpen() const { return port_->IsOpen(); }
  void Close();
  const Hello& BoardHello() const { return hello_; }
  // The port failed or the board started again: nothing more goes until the next Open.
  bool Gone() const { return gone_; }

  // Waits until a frame may go (fewer than two in flight); false when the board was lost.
  bool MakeRoom();
  // Sends a frame: budgetMs is what the board may take over it, mark comes back with its answer.
  void Send(Command command, std::vector<std::uint8_t> payload, double budgetMs, std::int64_t mark = 0);
  void AwaitAll();
  // The answers that have come in, without waiting.
  void TakeArrived();
  // Nothing in flight is of use any more: its answers are not passed on.
  void Forget() { inFlight_.clear(); }
  bool Idle() const { return inFlight_.empty(); }

  // The time count bytes take on the wire.
  double TransferMs(std::size_t count) const;
  // Frames sent again after a time-out or a damaged answer.
  long Resent() const { return resent_; }

 private:
  struct Pending {
    Frame frame;
    std::vector<std::uint8_t> bytes;
    double budgetMs = 0;
    std::int64_t mark = 0;
    std::optional<Frame> answer;
  };

  double NowMs() const;
  void WaitForHello();
  void Greet();
  // The port closed again and why the open failed, in a whole message.
  void Refuse(const std::string& message);
  // Waits for the oldest frame in flight to be answered, sending again what a time-out or a
  // damaged answer asks for; false when the board was lost.
  bool AwaitOldest();
  bool ReadSome(int timeoutMs);
  // The frames in flight answered so far, from the oldest on, finished in order.
  void FinishAnswered();
  void Finish(const Pending& pending);
  void PortFailed(const std::string& reason);
  void Lose(const std::string& message);

  std::unique_ptr<SerialBytes> port_;
  std::string name_;
  std::string device_;
  long baud_;
  double helloWaitMs_;
  ChannelListener& listener_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  std::string reason_;
  bool reasonIsWhole_ = false;
  Hello hello_;
  bool ready_ = false;   // the port open and the board's hello heard
  bool synced_ = false;  // the board counts this host's frames: its own hello now means it restarted
  bool gone_ = false;
  std::optional<std::string> lost_;
  std::optional<Frame> greeting_;

  FrameReader reader_{LongestHelloPayload};
  std::deque<Pending> inFlight_;
  std::uint8_t seq_ = 0;
  long resent_ = 0;
};

}  // namespace drelvan::bridge
