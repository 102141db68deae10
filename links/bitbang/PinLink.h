#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "links/bitbang/BitBang.h"
#include "links/bitbang/ChipPins.h"
#include "links/bitbang/PortChoice.h"
#include "links/bitbang/WritePolicy.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// What every link that bit-bangs the chip's pins does alike: each job's entry as the chip's
// description gives it and its release as its exact sequence, instructions clocked out bit by
// bit, reads queued and taken in batches where the pins batch them, writes through the link's
// one write policy, and the connection check's words. A link on a serial port's lines
// (BitBangLink) and one on the FT232R's pin stream (FtdiLink) differ in how they open, which
// write policy they take and how their output is sent.
class PinLink : public ProgrammerLink {
 public:
  // Reads that go out together on pins that batch them: 48 reads are 3600 samples of the
  // FT232R's stream, within one transfer, and 36 ms between two looks at an interrupt request.
  static constexpr std::size_t ReadsPerBatch = 48;

  std::string Name() const override { return port_.MessageName(); }
  LinkAbilities Abilities() const override;
  const ChipDescription& Chip() const override { return chip_; }
  void StartClock() override { pins_.StartClock(); }
  double NowMs() override { return pins_.ElapsedMs(); }
  void Wait(double ms) override { pins_.Delay(ms); }
  void Enter(Entry entry) override;
  void Release(ReleaseOrder order) override;
  void Send(const Instruction& instruction) override;
  void QueueRead(const Instruction& read) override;
  std::vector<std::uint8_t> TakeAnswers(Answers which) override;
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) override;
  WriteOutcome SettleWrites() override { return policy_->Settle(); }
  std::optional<std::uint8_t> EnableAnswer() override;
  StreamedWrites Streamed() const override { return policy_->Report(); }
  void Deliver() override;
  void CheckConnection() const override;
  bool Failed() const override { return pins_.FirstFailure().has_value(); }
  InterruptRequest& Interrupt() override { return pins_.Interrupt(); }
  // Page mode, on a chip that has it: the page and its fixed wait (PageWriteWaitMs), never polled;
  // the page read as one instruction, its answers counted as that many reads.
  WriteOutcome WritePage(std::uint16_t pageStart, const std::vector<std::uint8_t>& bytes, const WriteWait& wait) override;
  void QueueReadPage(std::uint16_t pageStart) override;

  // The chip's crystal as the user gave it (--crystal), which the link's phase was made for: a
  // page then waits the datasheet's bound at it. None: the description's fixed page wait.
  void KnowCrystal(std::optional<double> crystalMhz) { crystalMhz_ = crystalMhz; }

  ChipPins& Pins() { return pins_; }
  const PortChoice& Port() const { return port_; }
  double PhaseMs() const { return phaseMs_; }

 protected:
  // pins: what the link drives, which a derived link may hold itself (it is not used here before
  // the link is made); the policy comes with SetPolicy.
  PinLink(ChipPins& pins, PortChoice port, bool misoWired, double phaseMs, const ChipDescription& chip)
      : pins_(pins), port_(std::move(port)), misoWired_(misoWired), phaseMs_(phaseMs), chip_(chip) {}
  void SetPolicy(std::unique_ptr<WritePolicy> policy) { policy_ = std::move(policy); }
  const WritePolicy& Policy() const { return *policy_; }
  bool MisoWired() const { return misoWired_; }
  // Everything made goes out now, the last change with it (where output is sent later).
  virtual void SendAll() {}
  // The system's text for a message that already names the port.
  std::string Reason(const std::string& systemText) const;

 private:
  void SetPin(ChipPin pin, bool high);

  ChipPins& pins_;
  PortChoice port_;
  bool misoWired_;
  double phaseMs_;
  std::optional<double> crystalMhz_;  // KnowCrystal
  const ChipDescription& chip_;
  std::unique_ptr<WritePolicy> policy_;
  std::size_t queued_ = 0;  // reads queued since the answers were last taken
  // Programming Enable's last byte read as a read's answer, on a chip that answers there with
  // MISO wired: queued ahead of the job's reads until EnableAnswer or TakeAnswers takes it, and
  // the job's answers that came with it held for TakeAnswers.
  bool enablePending_ = false;
  std::optional<std::uint8_t> enableAnswer_;
  std::vector<std::uint8_t> heldAnswers_;
};

}  // namespace drelvan
