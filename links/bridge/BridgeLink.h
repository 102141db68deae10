#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "links/bridge/BridgeChannel.h"
#include "port/serial/SerialBytes.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

struct BridgeSettings {
  long baud = bridge::UsualBaud;
  // Opening the port resets most boards: their bootloader runs first, up to 2 s on the older one.
  double helloWaitMs = 3000;
  // The chip's clock phase, in the board's CPU cycles at 16 MHz: 0.01 ms, the serial path's.
  std::uint16_t phaseCycles = 160;
  // The chip's crystal where the user gave it: a page's wait is then 256 of the datasheet's
  // byte write bounds (ChipDescription::ByteWriteCycleMs) instead of the description's fixed one.
  std::optional<double> crystalMhz;
};

// The programmer on a bridge board (an ATmega328P running firmware/): the jobs' calls as the
// board's commands, over the frames of a bridge::Channel. The board carries out whole
// instructions at its own speed: entry, erase, blocks of writes each polled on the board, blocks
// of reads, the lock bits. Blocks are as long as the board's hello allows.
//
// Writes are gathered into blocks; a byte counts as delivered (Position/Delivered) once its
// block's answer says it took. A byte that did not take ends the block on the board: the link
// notes the same DATA polling error the serial path gives, for that byte, and CheckConnection
// (which the jobs call after every byte) throws it, so the listing stops at the last byte that
// took.
//
// The chip is the one the link was made for: the AT89S8252 in protocol 1's frames, as every
// board speaks them; any other chip, named in Enter, and page mode only on a board of protocol 2
// (a board of protocol 1 is not ready, with the bridge-install that updates it). A page goes to
// the board in two frames of half a page, is written once the second is in, and its wait is
// held on the board before the chip's next instruction, so the next page comes in meanwhile.
//
// The port stays open from the first Open until the link is destroyed, since opening it resets
// the board (a verify after a flash reuses it); Close lets go of nothing but a port that failed.
class BridgeLink : public ProgrammerLink, private bridge::ChannelListener {
 public:
  BridgeLink(std::unique_ptr<SerialBytes> port, std::string name, std::string device, InterruptRequest& interrupt,
             BridgeSettings settings = {}, const ChipDescription& chip = At89s8252);

  std::string Name() const override { return name_; }
  LinkAbilities Abilities() const override;
  const ChipDescription& Chip() const override { return chip_; }
  // False, with the port closed, when the port does not open (the system's reason), no bridge
  // answers ("no bridge on COM5: nothing answered hello in 3 s; is the firmware installed?";
  // bytes that make no hello point at --baud), or its hello has a field this program cannot use
  // (a firmware too old): each but the first a whole message (NotReadyReasonIsWhole). Each Open,
  // the first of the run or not, starts with a Hello frame, from which the board counts the
  // frames.
  bool Open() override;
  std::string NotReadyReason() const override { return refusal_ ? *refusal_ : channel_.Reason(); }
  bool NotReadyReasonIsWhole() const override { return refusal_ || channel_.ReasonIsWhole(); }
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
  // The board waits the page out itself: the description's pageWriteMs, or 256 byte write
  // bounds at the crystal given; the datasheets give no page write time and say nothing of
  // polling a page, so the page is not polled.
  WriteOutcome WritePage(std::uint16_t pageStart, const std::vector<std::uint8_t>& bytes, const WriteWait& wait) override;
  void QueueReadPage(std::uint16_t pageStart) override;
  std::optional<std::uint8_t> EnableAnswer() override;
  std::int64_t Position() const override { return position_; }
  std::int64_t Delivered() const override { return delivered_; }
  void Deliver() override;
  void CheckConnection() const override;
  bool Failed() const override { return failure_.has_value(); }
  InterruptRequest& Interrupt() override { return interrupt_; }

  // What the board said of itself in its hello.
  using Hello = bridge::Hello;
  const Hello& BoardHello() const { return channel_.BoardHello(); }
  // Frames sent again after a time-out or a damaged answer, for the tests and the benchmark.
  long Resent() const { return channel_.Resent(); }

 private:
  struct Block {
    bridge::ReadKind memory = bridge::ReadKind::Code;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::int64_t firstPosition = 0;
  };

  void Answered(const bridge::Frame& request, const bridge::Frame& answer, std::int64_t mark) override;
  void Lost(const std::string& message) override { Fail(message); }
  // A write block's answer: how far it took, and the serial path's error for a byte that did not.
  void WriteAnswered(const bridge::Frame& request, const std::vector<std::uint8_t>& answer, std::int64_t firstPosition);
  // Sends a frame unless the job has failed; after a failure only the release goes.
  void Submit(bridge::Command command, std::vector<std::uint8_t> payload, double budgetMs, std::int64_t mark = 0);
  // Where a block of writes or reads ends: at a gap, another memory, or the board's largest; a
  // signature's or the lock bits' read is a block of its own.
  bool Ends(const Block& block, bridge::ReadKind memory, std::uint16_t address) const;
  // The chip as Enter names it to the board: its place in ChipTable, which the firmware's table
  // (firmware/bridge_chips.h) keeps.
  std::uint8_t ChipIndex() const;
  // What the board needs beyond protocol 1 for this chip: "" when nothing, else why the board
  // is not ready.
  std::string BoardLacks() const;
  double PageWaitMs() const;
  void FlushWrites();
  void FlushReads();
  void Fail(const std::string& message);
  double InstructionBudgetMs() const;

  std::string name_;
  InterruptRequest& interrupt_;
  BridgeSettings settings_;
  const ChipDescription& chip_;
  bridge::Channel channel_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  Block writes_;
  Block reads_;
  std::vector<std::uint8_t> answers_;
  std::int64_t position_ = 0;
  std::int64_t delivered_ = 0;
  std::optional<std::string> failure_;
  std::optional<std::string> refusal_;          // why Open refused the board it found
  std::optional<std::uint8_t> enableAnswer_;  // from the last Enter's answer
  double pageWaitOwedMs_ = 0;                  // the last page's wait, which the next frame's time holds
};

}  // namespace drelvan
