#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ProgrammerLink.h"

namespace drelvan::test {

// A link that passes every call on to another: a test's link overrides only what it changes
// (the chip it says it drives, its abilities, how it hands its answers back, what it counts).
class ForwardingLink : public ProgrammerLink {
 public:
  explicit ForwardingLink(ProgrammerLink& link) : link_(link) {}

  std::string Name() const override { return link_.Name(); }
  LinkAbilities Abilities() const override { return link_.Abilities(); }
  const ChipDescription& Chip() const override { return link_.Chip(); }
  bool Open() override { return link_.Open(); }
  std::string NotReadyReason() const override { return link_.NotReadyReason(); }
  bool NotReadyReasonIsWhole() const override { return link_.NotReadyReasonIsWhole(); }
  void Close() override { link_.Close(); }
  void StartClock() override { link_.StartClock(); }
  double NowMs() override { return link_.NowMs(); }
  void Wait(double ms) override { link_.Wait(ms); }
  void Enter(Entry entry) override { link_.Enter(entry); }
  void Release(ReleaseOrder order) override { link_.Release(order); }
  void Send(const Instruction& instruction) override { link_.Send(instruction); }
  void QueueRead(const Instruction& read) override { link_.QueueRead(read); }
  std::vector<std::uint8_t> TakeAnswers(Answers which) override { return link_.TakeAnswers(which); }
  WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) override {
    return link_.Write(memory, address, data, wait);
  }
  WriteOutcome SettleWrites() override { return link_.SettleWrites(); }
  StreamedWrites Streamed() const override { return link_.Streamed(); }
  WriteOutcome WritePage(std::uint16_t pageStart, const std::vector<std::uint8_t>& bytes, const WriteWait& wait) override {
    return link_.WritePage(pageStart, bytes, wait);
  }
  void QueueReadPage(std::uint16_t pageStart) override { link_.QueueReadPage(pageStart); }
  std::optional<std::uint8_t> EnableAnswer() override { return link_.EnableAnswer(); }
  std::int64_t Position() const override { return link_.Position(); }
  std::int64_t Delivered() const override { return link_.Delivered(); }
  void Deliver() override { link_.Deliver(); }
  void CheckConnection() const override { link_.CheckConnection(); }
  bool Failed() const override { return link_.Failed(); }
  InterruptRequest& Interrupt() override { return link_.Interrupt(); }

 protected:
  ProgrammerLink& link_;
};

}  // namespace drelvan::test
