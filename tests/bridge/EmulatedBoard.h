#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "tests/support/ChildProcess.h"

namespace drelvan::test {

// The bridge firmware on an emulated Uno (drelvan-bridge-board), for as long as the object
// lives: its pseudo-terminal is the port drelvan-cli opens as bridge:PTY.
class EmulatedBoard {
 public:
  // options: the board's own (--write-ms 3, --stuck 0005, --corrupt-every 97, ...).
  explicit EmulatedBoard(const std::vector<std::string>& options = {}, const std::string& elf = DRELVAN_FIRMWARE_ELF);
  // The same with this chip's model on the pins (the AT89S8252's unless given), on its
  // datasheet's timing.
  explicit EmulatedBoard(const ChipDescription& chip, std::vector<std::string> options = {},
                         const std::string& elf = DRELVAN_FIRMWARE_ELF);

  bool Running() const { return !pty_.empty(); }
  std::string Port() const { return "bridge:" + pty_; }
  const std::string& Pty() const { return pty_; }
  // What the board has printed so far: its pty, each change of the chip's reset.
  std::string Output() const;
  // Waits, bounded, until the output holds text `count` times.
  bool WaitFor(const std::string& text, int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Ends the emulation and returns all it printed, with the chip's account at the end.
  std::string Stop();
  // The board gone at once, as when its USB cable is pulled.
  void Unplug();
  // The board's reset button pressed: its AVR starts again, the port stays.
  void PressReset();

 private:
  std::string out_;
  std::unique_ptr<ChildProcess> process_;
  std::string pty_;
};

// How often text occurs in output.
int Count(const std::string& output, const std::string& text);
// The number after "key " in the board's account ("violations 0"), or -1.
long Figure(const std::string& output, const std::string& key);

}  // namespace drelvan::test
