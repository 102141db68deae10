// The bridge's figures on the emulated board, as rows of tools/bench's table: today's AT89S8252
// jobs (8 KB flash-hex --poll --verify at the default phase and at --crystal 12, read of 8 KB,
// erase), and each other chip's 8 KB (4 KB on the AT89S51) flashed and verified at --crystal 12,
// the AT89S52's in bytes and in pages, each beside its floor on the bridge.
//
//   drelvan_bridge_bench [--write-ms 2.5] [--baud 115200] [--quick] [--chips-only] [--usual-only]
//                        [--elf FIRMWARE]
//
// --usual-only runs the first row alone, --elf on another firmware (an older build's, to set the
// rows of two firmwares side by side on one machine).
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
//
// The other chips the same way, in their own instructions: 8 bits a byte of them, so a written
// byte is 16 x its length phases, the cycle and the poll's 16; the entry the chip's own waits
// (110 ms); the write cycle the chip model's (the AT89S51/52's tSWC bound at 12 MHz, 0.405 ms; the
// AT89S53's --write-ms). In pages (the AT89S52), a page is 2 + 256 bytes of 16 phases and its
// cycle, 256 byte cycles; its two halves are 2 x (6 + 4 + 128) bytes in, a page read's answers
// 2 x (6 + 1 + 128) out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/ChipTable.h"
#include "bench/BenchTable.h"
#include "jobs/AddressedBytes.h"
#include "jobs/ByteWriter.h"
#include "jobs/EraseJob.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "jobs/ReadJobs.h"
#include "links/bridge/BridgeLink.h"
#include "protocol/MemoryInstructions.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "tests/bridge/EmulatedBoard.h"
#include "tests/bridge/ChangedBridgeBench.h"
#include "tests/support/TempFiles.h"

namespace {

using namespace drelvan;

constexpr double CpuHz = 16e6;
constexpr unsigned Block = 64;
constexpr unsigned Page = 256, Half = 128;
constexpr double FrameBytes = 6;  // start, length, sequence, command, CRC (2)

// 8 KB, or the chip's whole code where it holds less.
unsigned BytesOf(const ChipDescription& chip) { return std::min<unsigned>(8192, static_cast<unsigned>(chip.codeSize)); }

std::string Program(unsigned bytes) {
  std::string text;
  char line[64];
  for (unsigned address = 0; address < bytes; address += 16) {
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

enum class Job { FlashVerify, PagesVerify, Read, Erase };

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

// The program in pages, each followed by nothing until the last; then read back in pages.
bool PagesAndVerify(BridgeLink& link, const std::vector<std::uint8_t>& image, double& flashMs, double start) {
  link.Enter(Entry::Program);
  for (std::size_t at = 0; at < image.size(); at += Page) {
    const std::vector<std::uint8_t> page(image.begin() + static_cast<std::ptrdiff_t>(at),
                                         image.begin() + static_cast<std::ptrdiff_t>(at + Page));
    link.WritePage(static_cast<std::uint16_t>(at), page, WriteWait{.poll = true});
    link.CheckConnection();
  }
  link.Deliver();
  link.Release(ReleaseOrder::Program);
  flashMs = link.NowMs() - start;
  link.Enter(Entry::Program);
  for (std::size_t at = 0; at < image.size(); at += Page) link.QueueReadPage(static_cast<std::uint16_t>(at));
  const std::vector<std::uint8_t> read = link.TakeAnswers(ProgrammerLink::Answers::All);
  link.CheckConnection();
  link.Release(ReleaseOrder::Program);
  return read == image;
}

std::string firmware = DRELVAN_FIRMWARE_ELF;

Outcome Run(Job job, const ChipDescription& chip, std::uint16_t phaseCycles, const std::string& writeMs, long baud,
            std::optional<double> crystalMhz = std::nullopt) {
  Outcome outcome;
  std::vector<std::string> options{"--baud", std::to_string(baud), "--measure-phases", "1"};
  // The AT89S51/52's cycle is the model's own, its datasheet's bound at the crystal.
  if (chip.byteWriteCycle.ms == 0) options.insert(options.end(), {"--write-ms", writeMs});
  test::EmulatedBoard board(chip, options, firmware);
  if (!board.Running()) {
    std::fprintf(stderr, "the emulated board did not start\n");
    return outcome;
  }
  BridgeSettings settings;
  settings.baud = baud;
  settings.phaseCycles = phaseCycles;
  settings.crystalMhz = crystalMhz;
  InterruptRequest interrupt;
  BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt, settings, chip);
  link.StartClock();
  if (!link.Open()) {
    std::fprintf(stderr, "%s\n", link.NotReadyReason().c_str());
    board.Stop();
    return outcome;
  }
  const double start = link.NowMs();
  const MemoryArea code = AreaOf(chip, Memory::Code);
  const unsigned bytes = BytesOf(chip);
  try {
    if (job == Job::PagesVerify) {
      const AddressedBytes program = ProgramBytes(ParseIntelHex(Program(bytes), "8k.hex", code));
      std::vector<std::uint8_t> image;
      for (const AddressedByte& byte : program) image.push_back(byte.value);
      outcome.ok = PagesAndVerify(link, image, outcome.flashMs, start);
    } else if (job == Job::FlashVerify) {
      const HexProgram program = ParseIntelHex(Program(bytes), "8k.hex", code);
      TextLines lines;
      ProgressLog log(lines);
      RunFlashHexJob(link, log, program, nullptr, FlashOptions{.skipErased = false, .poll = true});
      outcome.flashMs = link.NowMs() - start;
      outcome.ok = RunVerifyJob(link, code, ProgramBytes(program)).Passed();
    } else if (job == Job::Read) {
      outcome.ok = RunReadJob(link, code).size() == code.size;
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

// The floors, in ms, at a phase (us), a write cycle (ms) and the byte times in and out (us), for
// a chip (its instructions' length and its entry) and a number of bytes.
struct Link {
  double phaseUs, writeMs, inUs, outUs;
  const ChipDescription* chip = &At89s8252;
  unsigned bytes = 8192;
};
// 16 phases a byte of an instruction.
double InstructionPhases(const Link& l) { return 16.0 * static_cast<double>(l.chip->instructionLength); }
double EntryMs(const Link& l) {
  double waits = 0;
  for (const EntryStep& step : EntryOf(*l.chip, Entry::Program)) waits += step.thenWaitMs;
  return waits + InstructionPhases(l) * l.phaseUs / 1000;
}
double Blocks(const Link& l, unsigned size) { return std::ceil(static_cast<double>(l.bytes) / size); }
double FlashFloorMs(const Link& l) {
  const double chip = EntryMs(l) + l.bytes * ((InstructionPhases(l) + 16) * l.phaseUs / 1000 + l.writeMs);
  const double in = Blocks(l, Block) * (FrameBytes + 3 + Block) * l.inUs / 1000;
  return std::max(chip, in);
}
double ReadFloorMs(const Link& l) {
  const double chip = EntryMs(l) + l.bytes * InstructionPhases(l) * l.phaseUs / 1000;
  const double out = Blocks(l, Block) * (FrameBytes + 1 + Block) * l.outUs / 1000;
  return std::max(chip, out);
}
// In pages: each page's 2 + 256 bytes and its 256 byte cycles; two halves in, two answers out.
double PageFlashFloorMs(const Link& l) {
  const double chip = EntryMs(l) + Blocks(l, Page) * ((2 + Page) * 16 * l.phaseUs / 1000 + Page * l.writeMs);
  const double in = Blocks(l, Page) * 2 * (FrameBytes + 4 + Half) * l.inUs / 1000;
  return std::max(chip, in);
}
double PageReadFloorMs(const Link& l) {
  const double chip = EntryMs(l) + Blocks(l, Page) * (2 + Page) * 16 * l.phaseUs / 1000;
  const double out = Blocks(l, Page) * 2 * (FrameBytes + 1 + Half) * l.outUs / 1000;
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
  bool quick = false, chipsOnly = false, usualOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--quick") quick = true;
    else if (option == "--chips-only") chipsOnly = true;
    else if (option == "--usual-only") usualOnly = true;
    else if (i + 1 < argc && option == "--elf") firmware = argv[++i];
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
    if ((quick || chipsOnly) && phase == usualPhase) continue;
    if (chipsOnly) break;
    const Outcome o = Run(Job::FlashVerify, At89s8252, phase, writeMs, baud);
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
    if (usualOnly) return ok ? 0 : 1;
  }
  if (!chipsOnly) {
    const Outcome o = Run(Job::Read, At89s8252, usualPhase, writeMs, baud);
    const double p = o.fastestPhaseUs;
    const Link emulated{p, cycleMs, hostByteUs, emulatedOutUs}, real{p, cycleMs, hostByteUs, realOutUs};
    bench::Row("bridge read-hex 8 KB, usual phase", Figure(o, ReadFloorMs(emulated), ReadFloorMs(real)), "-");
    ok = ok && o.ok;
  }
  if (!chipsOnly) {
    const Outcome o = Run(Job::Erase, At89s8252, usualPhase, writeMs, baud);
    const Link l{o.fastestPhaseUs, cycleMs, hostByteUs, emulatedOutUs};
    bench::Row("bridge erase", Figure(o, EraseFloorMs(l), EraseFloorMs(l)), "-");
    ok = ok && o.ok;
  }
  if (!chipsOnly) {
    ok = bench::ChangedBridgeRows({Program(8192), writeMs, baud, hostByteUs, emulatedOutUs, realOutUs}, crystalPhase,
                                usualPhase, quick) && ok;
  }
  // The other chips at a 12 MHz crystal: each one's own periods a phase, 10 % over, in the
  // board's cycles (the firmware's shortest, 16, for the AT89S51/52's 8).
  struct ChipRow {
    const ChipDescription* chip;
    Job job;
  };
  for (const ChipRow& row : {ChipRow{&At89s51, Job::FlashVerify}, ChipRow{&At89s51, Job::PagesVerify},
                             ChipRow{&At89s52, Job::FlashVerify}, ChipRow{&At89s52, Job::PagesVerify},
                             ChipRow{&At89s53, Job::FlashVerify}}) {
    const ChipDescription& chip = *row.chip;
    const auto phase = static_cast<std::uint16_t>(std::ceil(chip.sckPhaseCrystalPeriods / 12.0 * 1.1 * 16));
    const double cycle = chip.byteWriteCycle.ms > 0 ? chip.ByteWriteCycleMs(12e6) : cycleMs;
    const Outcome o = Run(row.job, chip, phase, writeMs, baud, 12.0);
    const Link emulated{o.fastestPhaseUs, cycle, hostByteUs, emulatedOutUs, &chip, BytesOf(chip)};
    const Link real{o.fastestPhaseUs, cycle, hostByteUs, realOutUs, &chip, BytesOf(chip)};
    const bool pages = row.job == Job::PagesVerify;
    const auto flashFloor = [&](const Link& l) { return pages ? PageFlashFloorMs(l) : FlashFloorMs(l); };
    const auto readFloor = [&](const Link& l) { return pages ? PageReadFloorMs(l) : ReadFloorMs(l); };
    char what[120];
    std::snprintf(what, sizeof what, "bridge %s %u KB %s --verify, --crystal 12, %.3g ms cycle", chip.name,
                  BytesOf(chip) / 1024, pages ? "in pages" : "hex --poll", cycle);
    bench::Row(what,
               Figure(o, flashFloor(emulated) + readFloor(emulated), flashFloor(real) + readFloor(real)), "<= 1.1");
    std::printf("  asked %.2f us a phase; flash %.2f s (floor %.2f s), verify %.2f s (floor %.2f s, a real wire's %.2f s); %s\n",
                phase / 16.0, o.flashMs / 1000, flashFloor(emulated) / 1000, (o.hostMs - o.flashMs) / 1000,
                readFloor(emulated) / 1000, readFloor(real) / 1000, o.phases.c_str());
    ok = ok && o.ok;
  }
  return ok ? 0 : 1;
}
