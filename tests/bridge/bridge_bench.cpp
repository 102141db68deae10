// The bridge's figures on the emulated board: an 8 KB flash-hex with its verify, polled, from
// the board's hello answered to the verify's end, at a chip's write cycle and clock phase.
//
//   drelvan_bridge_bench [--write-ms 2.5] [--crystal-mhz 12] [--baud 115200]
//
// The emulation is paced to real time, so the host's clock measures it; the board's own account
// (its emulated time from the chip's first reset to its last release) is printed beside it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bridge/BridgeLink.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "tests/bridge/EmulatedBoard.h"
#include "tests/support/TempFiles.h"

namespace {

std::string EightKilobytes() {
  std::string text;
  char line[64];
  for (unsigned address = 0; address < 8192; address += 16) {
    unsigned sum = 16 + (address >> 8) + (address & 0xFF);
    std::string data;
    for (unsigned i = 0; i < 16; ++i) {
      const unsigned value = (address + i * 13) % 0xFF;  // no FF
      std::snprintf(line, sizeof line, "%02X", value);
      data += line;
      sum += value;
    }
    std::snprintf(line, sizeof line, ":10%04X00", address);
    text += line + data;
    std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    text += line;
  }
  return text + ":00000001FF\n";
}

double EmulatedSpanMs(const std::string& account) {
  const std::size_t high = account.find("reset high ");
  const std::size_t low = account.rfind("reset low ");
  if (high == std::string::npos || low == std::string::npos) return -1;
  return std::atof(account.c_str() + low + 10) - std::atof(account.c_str() + high + 11);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace drelvan;
  std::string writeMs = "2.5";
  double crystalMhz = 0;
  long baud = 115200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--write-ms") writeMs = argv[i + 1];
    else if (option == "--crystal-mhz") crystalMhz = std::atof(argv[i + 1]);
    else if (option == "--baud") baud = std::atol(argv[i + 1]);
  }
  BridgeSettings settings;
  settings.baud = baud;
  // 24 crystal periods per phase, 10 % over for the board's resonator, in the board's cycles.
  if (crystalMhz > 0) settings.phaseCycles = static_cast<std::uint16_t>(std::ceil(24 / crystalMhz * 1.1 * 16));

  test::EmulatedBoard board({"--write-ms", writeMs, "--baud", std::to_string(baud), "--measure-phases", "1"});
  if (!board.Running()) {
    std::fprintf(stderr, "the emulated board did not start\n");
    return 1;
  }
  InterruptRequest interrupt;
  BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt, settings);
  link.StartClock();
  const double openedAt = link.NowMs();
  if (!link.Open()) {
    std::fprintf(stderr, "%s\n", link.NotReadyReason().c_str());
    return 1;
  }
  const double start = link.NowMs();
  const HexProgram program = ParseIntelHex(EightKilobytes(), "8k.hex", AreaOf(At89s8252, Memory::Code));
  TextLines lines;
  ProgressLog log(lines);
  double flashed = 0, end = 0;
  VerifyResult verify;
  try {
    RunFlashHexJob(link, log, program, nullptr, FlashOptions{.skipErased = false, .poll = true});
    flashed = link.NowMs();
    verify = RunVerifyJob(link, AreaOf(At89s8252, Memory::Code), ProgramBytes(program));
    end = link.NowMs();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\nafter %.0f ms; the board said:\n%s", error.what(), link.NowMs() - start, board.Stop().c_str());
    return 1;
  }
  const std::string account = board.Stop();
  std::printf("8 KB flash-hex --verify, write cycle %s ms, phase %u cycles (%.2f us), %ld baud\n", writeMs.c_str(),
              settings.phaseCycles, settings.phaseCycles / 16.0, baud);
  std::printf("  hello after the open: %.0f ms (the board's start counted apart)\n", start - openedAt);
  std::printf("  flash %.2f s, verify %.2f s, whole %.2f s; verify %s; frames sent again %ld\n", (flashed - start) / 1000,
              (end - flashed) / 1000, (end - start) / 1000, verify.Passed() ? "passed" : "FAILED", link.Resent());
  std::printf("  the board's emulated time from the first entry to the last release: %.2f s; chip violations %ld\n",
              EmulatedSpanMs(account) / 1000, test::Figure(account, "violations"));
  for (const char* key : {"phases-ns", "sck-rises", "sck-span-ms"}) {
    const std::size_t at = account.find(key);
    if (at != std::string::npos) std::printf("  %s\n", account.substr(at, account.find('\n', at) - at).c_str());
  }
  return verify.Passed() ? 0 : 1;
}
