#pragma once

// The bridge's rows for --changed (drelvan_bridge_bench): the 8 KB file of the other rows on a
// chip that holds it with every 50th byte different, 164 of 8192, re-flashed through BridgeLink
// on the emulated board, at --crystal 12's phase and the usual one, beside the job's floor on
// the emulated board and on a real wire.
//
// The board is flashed with the old program first, untimed, on the port already open; the job
// is timed from its own start on the host's clock (its open is one Hello frame, a round trip).
// Its floor is each stretch's chip side or link side, whichever is longer: the entry; the read
// of 8 KB in 128 blocks of 64 (the chip's 48 phases a byte against the answers' 71 bytes out);
// each changed byte a block of its own (10 bytes in, an answer of 8 out, against its write's 48
// phases, the write cycle and the poll's last 16 phases); the first one read back, a round trip
// before any other goes out; the verify's read of each changed byte, a block of its own.
//
// The emulated board sends its bytes at half a real one's rate (simavr ignores U2X), and its
// rate cannot be set apart from the host's, so a real wire's figure is counted rather than run:
// the floor once at the emulated board's byte time out and once at a real board's, and their
// difference taken off the time measured, the time over the floor counted as the same on both.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/BenchTable.h"
#include "jobs/ByteWriter.h"
#include "jobs/ChangedFlash.h"
#include "jobs/FlashJobs.h"
#include "jobs/IntelHexReader.h"
#include "jobs/MemoryArea.h"
#include "links/bridge/BridgeLink.h"
#include "log/ProgressLog.h"
#include "log/TextLines.h"
#include "tests/bridge/EmulatedBoard.h"

namespace drelvan::bench {

struct ChangedBridgeSetup {
  std::string hex;      // the 8 KB file, Intel HEX
  std::string writeMs;  // the chip's write cycle, as the board takes it
  long baud = 0;
  double hostByteUs = 0;      // a byte in, at the host's rate
  double emulatedOutUs = 0;   // a byte out of the emulated board
  double realOutUs = 0;       // a byte out of a real one
};

inline constexpr unsigned ChangedEvery = 50;

struct ChangedBridgeOutcome {
  bool ok = false;
  double ms = 0;
  double phaseUs = 0;  // the shortest SCK phase the board measured
  std::size_t written = 0;
};

inline ChangedBridgeOutcome RunChangedOnBoard(const ChangedBridgeSetup& setup, std::uint16_t phaseCycles) {
  ChangedBridgeOutcome outcome;
  test::EmulatedBoard board({"--write-ms", setup.writeMs, "--baud", std::to_string(setup.baud), "--measure-phases", "1"});
  if (!board.Running()) {
    std::fprintf(stderr, "the emulated board did not start\n");
    return outcome;
  }
  BridgeSettings settings;
  settings.baud = setup.baud;
  settings.phaseCycles = phaseCycles;
  InterruptRequest interrupt;
  BridgeLink link(MakeSystemSerialBytes(), board.Pty(), board.Pty(), interrupt, settings);
  link.StartClock();
  if (!link.Open()) {
    std::fprintf(stderr, "%s\n", link.NotReadyReason().c_str());
    board.Stop();
    return outcome;
  }
  const MemoryArea code = AreaOf(At89s8252, Memory::Code);
  try {
    const HexProgram program = ParseIntelHex(setup.hex, "8k.hex", code);
    HexProgram old = program;
    for (HexRecord& record : old.records) {
      for (std::size_t i = 0; i < record.data.size(); ++i) {
        if ((record.address + i) % ChangedEvery == 0) record.data[i] ^= 0xA5;
      }
    }
    TextLines lines;
    ProgressLog log(lines);
    RunFlashHexJob(link, log, old, nullptr, FlashOptions{.skipErased = false, .poll = true});
    const double from = link.NowMs();
    const ChangedFlashResult result = RunChangedFlashJob(link, log, ProgramBytes(program));
    outcome.ms = link.NowMs() - from;
    outcome.written = result.written;
    outcome.ok = true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\nthe board said:\n%s", error.what(), board.Stop().c_str());
    return outcome;
  }
  const std::string account = board.Stop();
  outcome.phaseUs = static_cast<double>(test::Figure(account, "phases-ns min")) / 1000.0;
  outcome.ok = outcome.ok && test::Figure(account, "violations") == 0 && outcome.phaseUs > 0;
  return outcome;
}

inline double ChangedBridgeFloorMs(double phaseUs, double writeMs, double inUs, double outUs, double bytes,
                                   double changed) {
  constexpr double Frame = 6;        // start, length, sequence, command, CRC (2)
  constexpr double Block = 64;
  const double entry = 200 + 48 * phaseUs / 1000;
  const double blocks = bytes / Block;
  const double read = std::max(entry + bytes * 48 * phaseUs / 1000, blocks * (Frame + 1 + Block) * outUs / 1000);
  const double request = Frame + 4;  // memory, address, and the byte or the count
  const double answer = Frame + 2;
  const double writes = std::max({changed * ((48 + 16) * phaseUs / 1000 + writeMs), changed * request * inUs / 1000,
                                  changed * answer * outUs / 1000});
  const double firstBack = (request * inUs + 48 * phaseUs + answer * outUs) / 1000;
  const double verify = std::max({changed * 48 * phaseUs / 1000, changed * request * inUs / 1000,
                                  changed * answer * outUs / 1000});
  return read + writes + firstBack + verify;
}

// The rows, --crystal 12's first (its goal: 3 s at a real wire's byte time); quick leaves out
// the usual phase. False when a run failed.
inline bool ChangedBridgeRows(const ChangedBridgeSetup& setup, std::uint16_t crystalPhase, std::uint16_t usualPhase,
                              bool quick) {
  bool ok = true;
  const double cycleMs = std::atof(setup.writeMs.c_str());
  constexpr double Bytes = 8192;
  // Every 50th address from 0000: 0000, 0032, ... 1FD6.
  const double changed = (8192 - 1) / ChangedEvery + 1;
  for (const std::uint16_t phase : {crystalPhase, usualPhase}) {
    if (quick && phase == usualPhase) continue;
    const ChangedBridgeOutcome o = RunChangedOnBoard(setup, phase);
    const double floor = ChangedBridgeFloorMs(o.phaseUs, cycleMs, setup.hostByteUs, setup.emulatedOutUs, Bytes, changed);
    const double realFloor = ChangedBridgeFloorMs(o.phaseUs, cycleMs, setup.hostByteUs, setup.realOutUs, Bytes, changed);
    const bool good = o.ok && static_cast<double>(o.written) == changed;
    char what[100], figure[200];
    std::snprintf(what, sizeof what, "bridge --changed 8 KB, %.0f differ, %s, %s ms", changed,
                  phase == usualPhase ? "usual phase" : "--crystal 12", setup.writeMs.c_str());
    std::snprintf(figure, sizeof figure, "%s%.2f s (floor %.2f s, x %.3f; a real wire's %.2f s, floor %.2f s)%s",
                  good ? "" : "FAILED (", o.ms / 1000, floor / 1000, o.ms / floor, (o.ms - floor + realFloor) / 1000,
                  realFloor / 1000, good ? "" : ")");
    Row(what, figure, phase == usualPhase ? "-" : "<= 3 s real");
    ok = ok && good;
  }
  return ok;
}

}  // namespace drelvan::bench
