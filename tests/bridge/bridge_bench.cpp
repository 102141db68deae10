// The bridge's figures on the emulated board, as rows of tools/bench's table: today's AT89S8252
// jobs (8 KB flash-hex --poll --verify at the default phase and at --crystal 12, read of 8 KB,
// erase), each beside its floor on the bridge.
//
//   drelvan_bridge_bench [--write-ms 2.5] [--baud 115200] [--quick]
//
// The emulation is paced to real time, so the host's clock measures it (from the hello answered
// to the job's end); the board's own account (its emulated time from the chip's first reset
// high to its last reset low) and the frames sent again are printed beside it.
//
// A floor is what a job cannot go below on this board: its write cycles and its instructions at
// the firmware's own fastest phase (the shortest SCK phase the board measured; 24 bits, a phase
// low and a phase high each: 48 phases), or the bytes its frames carry at the UART's byte time,
// whichever is longer, since with two frames in flight the board shifts one block while the
// next comes in. --quick leaves out the flash at the usual phase. Per written byte: the write's 48 phases, the
// write cycle, and the 16 phases of the poll's read after the MSB that ends it; per read byte
// 48 phases; each job's entry, 200 ms, and Programming Enable; the erase as EraseFloorMs says.
// A write block is 6 bytes of frame, 3 of memory and address and 64 data bytes in; a read
// block's answer 6, a status and 64 out. The emulated board takes the host's bytes at the
// host's rate but sends its own at the UART's divisor without U2X (simavr ignores it): 170 us a
// byte at 115200, where a real ATmega328P sends one in 85 us; the rows give both floors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/BenchTable.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bridge/BridgeLink.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "tests/bridge/EmulatedBoard.h"
#include "tests/bridge/ChangedBridgeBench.h"
#include "tests/support/TempFiles.h"

namespace {

using namespace drelvan;

constexpr double CpuHz = 16e6;
constexpr unsigned Bytes = 8192;
constexpr unsigned Block = 64;
constexpr unsigned Blocks = Bytes / Block;
constexpr double FrameBytes = 6;  // start, length, sequence, command, CRC (2)

std::string EightKilobytes() {
  std::string text;
  char line[64];
  for (unsigned address = 0; address < Bytes; address += 16) {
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

// The firmware's divisor for a rate (firmware/uart.c, U2X on) and a byte's 10 bits at it: on a
// real board with U2X, on simavr without.
double BoardByteUs(long baud, bool u2x) {
  const double divisor = std::floor((CpuHz / 8 + static_cast<double>(baud) / 2) / static_cast<double>(baud));
  return 10 * (u2x ? 8 : 16) * divisor / CpuHz * 1e6;
}

enum class Job { FlashVerify, Read, Erase };

struct Outcome {
  bool ok = false;
  double hostMs = 0;      // from the hello answered to the job's end, on the host's clock
  double flashMs = 0;     // FlashVerify: the flash alone
  double emulatedMs = 0;  // the board's first reset high to its last reset low
  long resent = 0;
  long violations = -1;
  std::string phases;
  double fastestPhaseUs = 0;  // the shortest SCK phase the board measured
};

Outcome Run(Job job, std::uint16_t phaseCycles, const std::string& writeMs, long baud) {
  Outcome outcome;
  test::EmulatedBoard board({"--write-ms", writeMs, "--baud", std::to_string(baud), "--measure-phases", "1"});
  if (!board.Running()) {
    std::fprintf(stderr, "the emulated board did not start\n");
    return outcome;
  }
  BridgeSettings settings;
  settings.baud = baud;
  settings.phaseCycles = phaseCycles;
  InterruptRequest interrupt;
  BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt, settings);
  link.StartClock();
  if (!link.Open()) {
    std::fprintf(stderr, "%s\n", link.NotReadyReason().c_str());
    board.Stop();
    return outcome;
  }
  const double start = link.NowMs();
  const MemoryArea code = AreaOf(At89s8252, Memory::Code);
  try {
    if (job == Job::FlashVerify) {
      const HexProgram program = ParseIntelHex(EightKilobytes(), "8k.hex", code);
      TextLines lines;
      ProgressLog log(lines);
      RunFlashHexJob(link, log, program, nullptr, FlashOptions{.skipErased = false, .poll = true});
      outcome.flashMs = link.NowMs() - start;
      outcome.ok = RunVerifyJob(link, code, ProgramBytes(program)).Passed();
    } else if (job == Job::Read) {
      outcome.ok = RunReadJob(link, code).size() == Bytes;
    } else {
      RunEraseJob(link);
      outcome.ok = true;
    }
    outcome.hostMs = link.NowMs() - start;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\nafter %.0f ms; the board said:\n%s", error.what(), link.NowMs() - start, board.Stop().c_str());
    outcome.ok = false;
    return outcome;
  }
  outcome.resent = link.Resent();
  const std::string account = board.Stop();
  outcome.emulatedMs = EmulatedSpanMs(account);
  outcome.violations = test::Figure(account, "violations");
  const std::size_t at = account.find("phases-ns");
  if (at != std::string::npos) outcome.phases = account.substr(at, account.find('\n', at) - at);
  outcome.fastestPhaseUs = test::Figure(account, "phases-ns min") / 1000.0;
  if (outcome.fastestPhaseUs <= 0) outcome.ok = false;
  if (outcome.violations != 0) outcome.ok = false;
  return outcome;
}

// The floors, in ms, at a phase (us), a write cycle (ms) and the byte times in and out (us).
struct Link {
  double phaseUs, writeMs, inUs, outUs;
};
double EntryMs(const Link& l) { return 200 + 48 * l.phaseUs / 1000; }
double FlashFloorMs(const Link& l) {
  const double chip = EntryMs(l) + Bytes * ((48 + 16) * l.phaseUs / 1000 + l.writeMs);
  const double in = Blocks * (FrameBytes + 3 + Block) * l.inUs / 1000;
  return std::max(chip, in);
}
double ReadFloorMs(const Link& l) {
  const double chip = EntryMs(l) + Bytes * 48 * l.phaseUs / 1000;
  const double out = Blocks * (FrameBytes + 1 + Block) * l.outUs / 1000;
  return std::max(chip, out);
}
// The erase's way in (10 ms with the clock low, 100 ms with reset high), Programming Enable, the
// 10 ms the job lets it settle, Chip Erase and its 100 ms.
double EraseFloorMs(const Link& l) { return 10 + 100 + 10 + 100 + 2 * 48 * l.phaseUs / 1000; }

std::string Figure(const Outcome& o, double floorMs, double realFloorMs) {
  char text[200];
  std::snprintf(text, sizeof text, "%.2f s (floor %.2f s, x %.3f%s; emulated %.2f s; resent %ld)", o.hostMs / 1000,
                floorMs / 1000, o.hostMs / floorMs, "", o.emulatedMs / 1000, o.resent);
  std::string figure = text;
  if (std::abs(realFloorMs - floorMs) > 0.0005 * floorMs) {
    std::snprintf(text, sizeof text, "; a real wire's floor %.2f s", realFloorMs / 1000);
    figure.insert(figure.find(';'), text);
  }
  return o.ok ? figure : "FAILED (" + figure + ")";
}

}  // namespace

int main(int argc, char** argv) {
  std::string writeMs = "2.5";
  long baud = 115200;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--quick") quick = true;
    else if (i + 1 < argc && option == "--write-ms") writeMs = argv[++i];
    else if (i + 1 < argc && option == "--baud") baud = std::atol(argv[++i]);
  }
  const double hostByteUs = 10 / static_cast<double>(baud) * 1e6;
  const double emulatedOutUs = BoardByteUs(baud, false), realOutUs = BoardByteUs(baud, true);
  const double cycleMs = std::atof(writeMs.c_str());
  // Today's phase (BridgeSettings' own, 0.01 ms) and --crystal 12's: 24 crystal periods, 10 %
  // over for the board's resonator, in the board's cycles.
  const std::uint16_t usualPhase = BridgeSettings{}.phaseCycles;
  const auto crystalPhase = static_cast<std::uint16_t>(std::ceil(24 / 12.0 * 1.1 * 16));
  bool ok = true;
  for (const std::uint16_t phase : {usualPhase, crystalPhase}) {
    if (quick && phase == usualPhase) continue;
    const Outcome o = Run(Job::FlashVerify, phase, writeMs, baud);
    const double p = o.fastestPhaseUs;
    const Link emulated{p, cycleMs, hostByteUs, emulatedOutUs}, real{p, cycleMs, hostByteUs, realOutUs};
    const double floor = FlashFloorMs(emulated) + ReadFloorMs(emulated), realFloor = FlashFloorMs(real) + ReadFloorMs(real);
    char what[100];
    std::snprintf(what, sizeof what, "bridge 8 KB hex --poll --verify, %s, %s ms cycle",
                  phase == usualPhase ? "usual phase" : "--crystal 12", writeMs.c_str());
    bench::Row(what, Figure(o, floor, realFloor), "-");
    std::printf("  asked %.2f us a phase; flash %.2f s (floor %.2f s), verify %.2f s (floor %.2f s, a real wire's %.2f s); %s\n",
                phase / 16.0, o.flashMs / 1000, FlashFloorMs(emulated) / 1000, (o.hostMs - o.flashMs) / 1000,
                ReadFloorMs(emulated) / 1000, ReadFloorMs(real) / 1000, o.phases.c_str());
    ok = ok && o.ok;
  }
  {
    const Outcome o = Run(Job::Read, usualPhase, writeMs, baud);
    const double p = o.fastestPhaseUs;
    const Link emulated{p, cycleMs, hostByteUs, emulatedOutUs}, real{p, cycleMs, hostByteUs, realOutUs};
    bench::Row("bridge read-hex 8 KB, usual phase", Figure(o, ReadFloorMs(emulated), ReadFloorMs(real)), "-");
    ok = ok && o.ok;
  }
  {
    const Outcome o = Run(Job::Erase, usualPhase, writeMs, baud);
    const Link l{o.fastestPhaseUs, cycleMs, hostByteUs, emulatedOutUs};
    bench::Row("bridge erase", Figure(o, EraseFloorMs(l), EraseFloorMs(l)), "-");
    ok = ok && o.ok;
  }
  ok = bench::ChangedBridgeRows({EightKilobytes(), writeMs, baud, hostByteUs, emulatedOutUs, realOutUs}, crystalPhase,
                                usualPhase, quick) && ok;
  return ok ? 0 : 1;
}
