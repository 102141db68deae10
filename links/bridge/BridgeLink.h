#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/bridge/BridgeFrame.h"
#include "port/serial/SerialBytes.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

struct BridgeSettings {
  long baud = 115200;
  // Opening the port resets most boards: their bootloader runs first, up to 2 s on the older one.
  double helloWaitMs = 3000;
  // The chip's clock phase, in the board's CPU cycles at 16 MHz: 0.01 ms, the serial path's.
  std::uint16_t phaseCycles = 160;
};

// The programmer on a bridge board (an ATmega328P running firmware/), over a serial port's
// bytes. The board carries out whole instructions at its own speed: entry, erase, blocks of
// writes each polled on the board, blocks of reads, the lock bits. Two frames are kept in flight
// so the board never waits for the host's USB.
//
// Writes are gathered into blocks; a byte counts as delivered (Position/Delivered) once its
// block's answer says it took. A byte that did not take ends the block on the board: the link
// notes the same DATA polling error the serial path gives, for that byte, and CheckConnection
// (which the jobs call after every byte) throws it, so the listing stops at the last byte that
// took.
//
// The port stays open from the first Open until the link is destroyed, since opening it resets
// the board (a verify after a flash reuses it); Close lets go of nothing but a port that failed.
class BridgeLink : public ProgrammerLink {
 public:
  BridgeLink(std::unique_ptr<SerialBytes> port, std::string name, std::string device, InterruptRequest& interrupt,
             BridgeSettings settings = {});
  ~BridgeLink() override;

  std::string Name() const override { return name_; }
  LinkAbilities Abilities() const override;
  // Throws DrelvanError when the port opens but no bridge answers ("no bridge on COM5: nothing
  // answered hello in 3 s; is the firmware installed?"; bytes that make no hello point at
  // --baud), or its hello has a field this program cannot use (a firmware too old), with the
  // port closed again. Each Open, the first of the run or not, starts with a Hello frame, from
  // which the board counts the frames.
  bool Open() override;
  std::string NotReadyReason() const override { return reason_; }
  void Close() override;
  void StartClock() override { start_ = std::chrono::steady_clock::now(); }
  double NowMs() override;
  void Wait(double ms) override;
  void Enter(Entry entry) override;
  void Release(ReleaseOrder order) override;
  void Send(const Instruction& instruction) override;
  void QueueRead(const Instruction& read) override;
  std::vector<std::uint8_t> TakeAnswers(Answers which) override;
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) override;
  std::int64_t Position() const override { return position_; }
  std::int64_t Delivered() const override { return delivered_; }
  void Deliver() override;
  void CheckConnection() const override;
  bool Failed() const override { return failure_.has_value(); }
  InterruptRequest& Interrupt() override { return interrupt_; }

  // What the board said of itself in its hello.
  struct Hello {
    int protocol = 0, major = 0, minor = 0;
    std::size_t largestBlock = 0;
    std::uint8_t abilities = 0;
  };
  const Hello& BoardHello() const { return hello_; }
  // Frames sent again after a time-out or a damaged answer, for the tests and the benchmark.
  long Resent() const { return resent_; }

 private:
  struct Pending {
    bridge::Frame frame;
    std::vector<std::uint8_t> bytes;
    double budgetMs = 0;  // what the board may take over it
    // A write block: where its bytes start in the link's output, its memory and address.
    std::int64_t firstPosition = 0;
    Memory memory = Memory::Code;
    std::uint16_t address = 0;
    bool reads = false;
    std::optional<bridge::Frame> answer;
  };
  struct Block {
    Memory memory = Memory::Code;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::int64_t firstPosition = 0;
  };

  void WaitForHello();
  // The Hello that starts the board's count of this host's frames, and its answer checked.
  void Greet();
  // Throws, with the port closed, for a hello whose fields this program cannot use.
  void CheckHello(const std::vector<std::uint8_t>& payload);
  void Submit(bridge::Command command, std::vector<std::uint8_t> payload, double budgetMs);
  void Submit(bridge::Command command, std::vector<std::uint8_t> payload, double budgetMs, Pending extra);
  void FlushWrites();
  void FlushReads();
  void AwaitAll();
  // Waits for the oldest frame in flight to be answered, sending again what a time-out or a
  // damaged answer asks for; false when the link has failed.
  bool AwaitOldest();
  bool ReadSome(int timeoutMs);
  // The frames in flight answered so far, from the oldest on, finished in order.
  void FinishAnswered();
  void Finish(Pending& pending);
  void PortFailed(const std::string& reason);
  // The board is out of reach for this job: nothing more goes to it, the port is opened again.
  void Lost(const std::string& message);
  void Fail(const std::string& message);
  double TransferMs(std::size_t bytes) const;
  double InstructionBudgetMs() const;

  std::unique_ptr<SerialBytes> port_;
  std::string name_;
  std::string device_;
  InterruptRequest& interrupt_;
  BridgeSettings settings_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::string reason_;
  Hello hello_;
  bool ready_ = false;  // the port open and the board's hello heard
  bool synced_ = false;  // the board counts this host's frames: its own hello now means it restarted
  std::optional<std::vector<std::uint8_t>> greeting_;

  bridge::FrameReader reader_;
  std::deque<Pending> inFlight_;
  std::uint8_t seq_ = 0;
  Block writes_;
  Block reads_;
  std::vector<std::uint8_t> answers_;
  std::int64_t position_ = 0;
  std::int64_t delivered_ = 0;
  std::optional<std::string> failure_;
  bool portFailed_ = false;
  long resent_ = 0;
};

}  // namespace drelvan
