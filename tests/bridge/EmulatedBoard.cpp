#include "tests/bridge/EmulatedBoard.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "tests/support/Command.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {

EmulatedBoard::EmulatedBoard(const std::vector<std::string>& options, const std::string& elf) {
  static std::atomic<int> boards{0};
  const std::string name = "board" + std::to_string(++boards);
  out_ = WriteTempFile(name + ".out", "");
  std::vector<std::string> command{DRELVAN_BOARD, "--elf", elf};
  command.insert(command.end(), options.begin(), options.end());
  process_ = std::make_unique<ChildProcess>(command, out_, WriteTempFile(name + ".err", ""));
  if (!process_->Started()) return;
  if (!process_->WaitUntil(out_, [&] { return Output().find("pty /dev/") != std::string::npos; })) return;
  const std::string output = Output();
  const std::size_t at = output.find("pty ") + 4;
  pty_ = output.substr(at, output.find('\n', at) - at);
}

namespace {

std::vector<std::string> WithChip(const ChipDescription& chip, std::vector<std::string> options) {
  options.insert(options.begin(), {"--chip", chip.name});
  return options;
}

}  // namespace

EmulatedBoard::EmulatedBoard(const ChipDescription& chip, std::vector<std::string> options, const std::string& elf)
    : EmulatedBoard(WithChip(chip, std::move(options)), elf) {}

std::string EmulatedBoard::Output() const { return ReadAll(out_); }

bool EmulatedBoard::WaitFor(const std::string& text, int count, std::chrono::milliseconds limit) {
  return process_->WaitUntil(out_, [&] { return Count(Output(), text) >= count; }, limit);
}

std::string EmulatedBoard::Stop() {
  process_->Signal(SIGTERM);
  process_->WaitForEnd();
  return Output();
}

void EmulatedBoard::Unplug() {
  process_->Signal(SIGKILL);
  process_->WaitForEnd();
}

void EmulatedBoard::PressReset() { process_->Signal(SIGUSR1); }

int Count(const std::string& output, const std::string& text) {
  int count = 0;
  for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
  return count;
}

long Figure(const std::string& output, const std::string& key) {
  const std::size_t at = output.find("\n" + key + " ");
  return at == std::string::npos ? -1 : std::atol(output.c_str() + at + key.size() + 2);
}

}  // namespace drelvan::test
