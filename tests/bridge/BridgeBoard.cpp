// An Arduino Uno on the test bench: the bridge firmware's ELF running in simavr as an
// ATmega328P at 16 MHz, its UART on a pseudo-terminal, its SCK, MOSI, MISO and RST pins wired
// to the chip model, timed by the AVR's cycle counter and paced to real time.
//
//   drelvan-bridge-board --elf FILE [--chip NAME] [--write-ms MS] [--stuck ADDR] [--no-chip 1]
//                        [--corrupt-every N] [--drop-every N] [--modem-log FILE]
//                        [--measure-phases 1] [--bootloader HEX] [--bad-flash ADDR]
//
// --chip puts that chip's model on the pins (89s8252 unless given; 89s51, 89s52, 89s53), with its
// own timing from its datasheet; --write-ms then sets its write cycle. --no-chip leaves MISO (D12) open: it reads high through the AVR's pull-up when the firmware
// enables it, and floats (noise, bit by bit) when it does not. --bad-flash makes one byte of the
// AVR's own flash a cell that never programs: it reads FF whatever a bootloader writes there.
// SIGUSR1 presses the board's reset button.
//
// --wiring-fault KIND puts a wiring fault (sim/WiringFaults.h: no-supply, open:RST, swapped, ...)
// between the board's pins and the chip; open:MISO is --no-chip's open D12. --eeprom-in FILE
// loads the chip's EEPROM before the run, --eeprom-out FILE writes it at the end.
//
// A host whose rate is more than 5 % from the board's gets what a UART at its rate makes of the
// board's bytes (and the board what its UART makes of the host's): each start bit's falling
// edge found, the bits sampled in the middle of the receiver's own bit times.
//
// --bootloader puts a bootloader's Intel HEX into the flash where it says and starts the AVR
// there, with fuses that make it the reset vector, as on a board from the shop; --elf then
// names the application already on the board, if any.
//
// --modem-log names the pseudo-serial library's record of the host's modem lines
// (tests/pseudoserial): a rise of DTR on the board's pty resets the AVR, as the capacitor from
// DTR to RESET does on the board, with MCUSR's external-reset flag set; "board reset MS" says so.
//
// It prints "pty /dev/pts/N" once the board runs, then a line for each change of the chip's
// reset ("reset high 123.4", in emulated ms), and on SIGTERM or SIGINT what the chip saw:
// "violations N" and each one, "erases N", "code-writes N", "data-writes N", "lock-mode N",
// "emulated-ms MS", "damaged N" (the bytes the UART faults corrupted or dropped), "sck-rises N",
// and with --measure-phases "phases-ns min N p50 N p90 N p99 N" (SCK high and low, in ns).
// "board-hello MS" says when the firmware's own hello (sequence 0) has reached the pty.
// "first-write MS" says when the chip's first byte write began, "chip-erase MS" when each Chip
// Erase began (emulated ms).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include "base/ChipTable.h"
#include "sim/ChipModel.h"
#include "sim/WiringFaults.h"

extern "C" {
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
}

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void Stop(int) { stopRequested = 1; }
volatile std::sig_atomic_t resetPressed = 0;
void PressReset(int) { resetPressed = 1; }

constexpr double CpuHz = 16e6;
// START, length 6, sequence 0, Hello | answer, six bytes of payload and the CRC.
constexpr std::size_t HelloFrameBytes = 12;
constexpr int SckBit = 5, MisoBit = 4, MosiBit = 3, RstBit = 2;
constexpr avr_io_addr_t DdrB = 0x24, PortB = 0x25;

struct Bench {
  avr_t* avr = nullptr;
  drelvan::ChipModel chip;
  std::unique_ptr<drelvan::WiringFaults> wiring;  // between the pins and the chip
  drelvan::LineLevels levels;
  bool chipAnswers = true;
  bool lastReset = false;
  int master = -1;
  int slave = -1;  // the board's own hold on the host's side: its termios are the host's
  long corruptEvery = 0, dropEvery = 0;
  long toBoard = 0, toHost = 0;
  long damaged = 0;
  long sckRises = 0;
  bool measurePhases = false;
  bool firstWriteSaid = false;
  std::size_t erasesSaid = 0;
  long badFlash = -1;
  std::uint32_t noise = 12345;  // a floating MISO's bits
  // The board's bytes at a rate the host does not share, sent back to back, not yet misread.
  std::vector<std::uint8_t> misrated;
  avr_cycle_count_t lastMisratedAt = 0;
  std::int64_t firstRiseNs = -1, lastRiseNs = 0;
  std::int64_t lastEdgeNs = 0;
  std::vector<std::int64_t> phases;  // bytes the faults corrupted or dropped, both ways
  std::deque<std::uint8_t> input;  // from the host, not yet into the UART
  avr_irq_t* uartInput = nullptr;
  bool uartFull = false;  // the UART's input FIFO said it is full (XOFF) and not yet XON
  std::deque<std::uint8_t> sent;  // the last bytes to the host, for its own hello
  avr_irq_t* miso = nullptr;
  avr_cycle_count_t cyclesPerByte = 0;
  // The host's DTR, from the pseudo-serial library's record of this pty.
  std::string modemLog;
  std::string ptyName;  // "pts/N"
  std::size_t modemLogRead = 0;
  bool dtr = false;
};

// The AVR's time since the bench started: a reset may start simavr's cycle count again.
avr_cycle_count_t cycleBase = 0;
avr_cycle_count_t Cycles(const avr_t* avr) { return cycleBase + avr->cycle; }
std::int64_t Ns(const avr_t* avr) { return static_cast<std::int64_t>(static_cast<double>(Cycles(avr)) * 1e9 / CpuHz); }

// The AVR's outputs as the chip sees them: a pin not driven is held low by its pull-down.
bool Driven(const avr_t* avr, int bit) { return (avr->data[DdrB] >> bit & 1) && (avr->data[PortB] >> bit & 1); }

long BaudOf(speed_t speed) {
  switch (speed) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

// A pty has no rate: the host's is what it set on its side, the AVR's what its UART registers
// make of 16 MHz. More than 5 % apart, neither side reads the other's bytes.
double BoardBaud(const avr_t* avr);
double HostBaud(const Bench& bench);
bool RatesMatch(const Bench& bench) {
  const double host = HostBaud(bench);
  return host == 0 || std::abs(BoardBaud(bench.avr) - host) < 0.05 * host;
}

// MISO as D12 reads it: the chip's pin (which port 1's pull-up holds high when it does not
// answer), or with no chip the AVR's own pull-up, or without that a floating input.
avr_cycle_count_t UpdateMiso(avr_t* avr, avr_cycle_count_t, void* param) {
  auto* bench = static_cast<Bench*>(param);
  bool level = true;
  if (bench->chipAnswers) {
    level = bench->wiring->Cts(Ns(avr));
    // The chip drives the line (or its pull-up, far stronger than the AVR's, holds it): simavr
    // would otherwise raise the pin at each write of PORTB while D12's pull-up is on.
    avr_ioport_external_t external{};
    external.name = 'B';
    external.mask = 1u << MisoBit;
    external.value = static_cast<unsigned>(level) << MisoBit;
    avr_ioctl(avr, AVR_IOCTL_IOPORT_SET_EXTERNAL('B'), &external);
  } else if (!(avr->data[PortB] >> MisoBit & 1) || (avr->data[DdrB] >> MisoBit & 1)) {
    bench->noise = bench->noise * 1103515245u + 12345u;
    level = bench->noise >> 16 & 1;
  }
  avr_raise_irq(bench->miso, level);
  return 0;
}

void PinsChanged(avr_irq_t*, uint32_t, void* param) {
  auto* bench = static_cast<Bench*>(param);
  avr_t* avr = bench->avr;
  const drelvan::LineLevels now{Driven(avr, RstBit), Driven(avr, SckBit), !Driven(avr, MosiBit)};
  // An open MISO follows the pull-up's register, and floats anew after each clock edge.
  if (!bench->chipAnswers) avr_cycle_timer_register(avr, 16, UpdateMiso, bench);
  if (now == bench->levels) return;
  if (now.rts != bench->levels.rts) {
    if (bench->measurePhases) bench->phases.push_back(Ns(avr) - bench->lastEdgeNs);
    bench->lastEdgeNs = Ns(avr);
  }
  if (now.rts && !bench->levels.rts) {
    ++bench->sckRises;
    if (bench->firstRiseNs < 0) bench->firstRiseNs = Ns(avr);
    bench->lastRiseNs = Ns(avr);
  }
  bench->levels = now;
  bench->wiring->LinesChanged(Ns(avr), now);
  if (bench->chip.ChipErases() > bench->erasesSaid) {
    bench->erasesSaid = bench->chip.ChipErases();
    std::printf("chip-erase %.1f\n", static_cast<double>(Ns(avr)) / 1e6);
    std::fflush(stdout);
  }
  if (!bench->firstWriteSaid && bench->chip.CodeBytesWritten() + bench->chip.DataBytesWritten() > 0) {
    bench->firstWriteSaid = true;
    std::printf("first-write %.1f\n", static_cast<double>(Ns(avr)) / 1e6);
    std::fflush(stdout);
  }
  if (now.dtr != bench->lastReset) {
    bench->lastReset = now.dtr;
    std::printf("reset %s %.1f\n", now.dtr ? "high" : "low", static_cast<double>(Ns(avr)) / 1e6);
    std::fflush(stdout);
  }
  // The chip's answer changes after a falling clock edge: look again once it is valid (the
  // model's figure, 32 ns on the AT89S51/52), at the next of the AVR's cycles: a phase of the
  // AT89S51/52 at 12 MHz is about 18 cycles, so a later look would race the firmware's read.
  const auto validCycles = static_cast<avr_cycle_count_t>(std::ceil(bench->chip.Timing().misoValidNs * CpuHz / 1e9));
  avr_cycle_timer_register(avr, std::max<avr_cycle_count_t>(1, validCycles), UpdateMiso, bench);
}

// The AVR's rate from its UART registers.
double BoardBaud(const avr_t* avr) {
  const unsigned divisor = static_cast<unsigned>(avr->data[0xC5] << 8 | avr->data[0xC4]) + 1;
  return CpuHz / ((avr->data[0xC0] & 0x02 ? 8 : 16) * divisor);
}

double HostBaud(const Bench& bench) {
  termios settings{};
  if (::tcgetattr(bench.slave, &settings) != 0) return 0;
  return static_cast<double>(BaudOf(::cfgetospeed(&settings)));
}

// What a UART at receiverBaud reads of bytes sent back to back at senderBaud, 8N1: from idle it
// waits for a falling edge, takes it as the start bit, samples each bit in the middle of its own
// bit times (the stop bit at 9.5), and after the stop bit's sample waits for the line to go high
// before it looks for the next edge. A byte whose stop bit reads low (a framing error) is passed
// on as read, as a USB serial adapter passes it.
std::vector<std::uint8_t> Misread(const std::vector<std::uint8_t>& sent, double senderBaud, double receiverBaud) {
  const double frames = 10.0 * static_cast<double>(sent.size());
  // The line's level at a time counted in the sender's bit times.
  const auto level = [&](double at) {
    if (at < 0 || at >= frames) return 1;
    const auto bit = static_cast<std::size_t>(at);
    const std::size_t inFrame = bit % 10;
    if (inFrame == 0) return 0;
    if (inFrame == 9) return 1;
    return sent[bit / 10] >> (inFrame - 1) & 1;
  };
  const double step = senderBaud / receiverBaud;  // one of the receiver's bits, in the sender's
  std::vector<std::uint8_t> read;
  double at = 0;
  bool idle = true;  // the last stop bit read high: any low from here is a start bit
  for (;;) {
    // The line changes only on the sender's bit edges.
    double start = at;
    if (!idle || level(at) == 1) {
      start = std::floor(at);
      if (!idle) {
        while (start < frames && level(start) == 0) start += 1;
      }
      while (start < frames && level(start) == 1) start += 1;
      start = std::max(start, at);
    }
    if (start >= frames) break;
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      byte = static_cast<std::uint8_t>(byte | level(start + (1.5 + bit) * step) << bit);
    }
    read.push_back(byte);
    at = start + 9.5 * step;
    idle = level(at) == 1;
  }
  return read;
}

void UartOutput(avr_irq_t*, uint32_t value, void* param) {
  auto* bench = static_cast<Bench*>(param);
  std::uint8_t byte = static_cast<std::uint8_t>(value);
  ++bench->toHost;
  if (!RatesMatch(*bench)) {
    bench->misrated.push_back(byte);
    bench->lastMisratedAt = Cycles(bench->avr);
    return;
  }
  if (bench->dropEvery && bench->toHost % bench->dropEvery == 0) {
    ++bench->damaged;
    return;
  }
  if (bench->corruptEvery && bench->toHost % bench->corruptEvery == 0) {
    byte ^= 0x10;
    ++bench->damaged;
  }
  if (::write(bench->master, &byte, 1) < 0) {
    // The host's side is full or closed: the byte is lost, as on a USB port nobody reads.
  }
  // Said once its last byte is in the pty: a test that holds the host back knows the hello
  // waits there behind whatever the board sent before it.
  bench->sent.push_back(byte);
  if (bench->sent.size() > HelloFrameBytes) bench->sent.pop_front();
  if (bench->sent.size() == HelloFrameBytes && bench->sent[0] == 0xA5 && bench->sent[1] == 6 && bench->sent[2] == 0 &&
      bench->sent[3] == 0x81) {
    std::printf("board-hello %.1f\n", static_cast<double>(Ns(bench->avr)) / 1e6);
    std::fflush(stdout);
  }
}

// The board's bytes at the wrong rate, once it has fallen quiet: what the host's UART reads.
void FlushMisrated(Bench& bench) {
  if (bench.misrated.empty() || Cycles(bench.avr) - bench.lastMisratedAt < static_cast<avr_cycle_count_t>(CpuHz / 1000)) {
    return;
  }
  const double host = HostBaud(bench);
  const std::vector<std::uint8_t> read = host > 0 ? Misread(bench.misrated, BoardBaud(bench.avr), host) : bench.misrated;
  bench.misrated.clear();
  if (!read.empty() && ::write(bench.master, read.data(), read.size()) < 0) {
    // Lost, as on a USB port nobody reads.
  }
}

// What the host has sent, read from the pty into the queue the UART takes it from.
void ReadHost(Bench& bench) {
  std::uint8_t bytes[256];
  const ssize_t got = ::read(bench.master, bytes, sizeof bytes);
  if (got <= 0) return;
  if (!RatesMatch(bench)) {
    const double host = HostBaud(bench);
    const std::vector<std::uint8_t> read =
        Misread(std::vector<std::uint8_t>(bytes, bytes + got), host, BoardBaud(bench.avr));
    bench.toBoard += got;
    bench.input.insert(bench.input.end(), read.begin(), read.end());
    return;
  }
  for (ssize_t i = 0; i < got; ++i) {
    ++bench.toBoard;
    if (bench.dropEvery && bench.toBoard % bench.dropEvery == 0) {
      ++bench.damaged;
      continue;
    }
    std::uint8_t byte = bytes[i];
    if (bench.corruptEvery && bench.toBoard % bench.corruptEvery == 0) {
      byte ^= 0x10;
      ++bench.damaged;
    }
    bench.input.push_back(byte);
  }
}

// One byte per character time into the UART, as the wire delivers them: a cycle timer, so a
// sleeping AVR is woken on time by the byte's interrupt.
avr_cycle_count_t FeedUart(avr_t* avr, avr_cycle_count_t, void* param) {
  auto* bench = static_cast<Bench*>(param);
  if (!bench->input.empty() && !bench->uartFull) {
    avr_raise_irq(bench->uartInput, bench->input.front());
    bench->input.pop_front();
  }
  // From now, not from when it was due: a timer that comes back in the past is dropped.
  return avr->cycle + bench->cyclesPerByte;
}

// A timer that never comes: gone, it says simavr reset the AVR and with it every timer.
constexpr avr_cycle_count_t SentinelCycles = avr_cycle_count_t{1} << 50;
avr_cycle_count_t Sentinel(avr_t*, avr_cycle_count_t, void*) { return 0; }

// The AVR's RESET pin pulled low and let go: through DTR's capacitor or the reset button.
void ResetBoard(Bench& bench) {
  const avr_cycle_count_t before = bench.avr->cycle;
  avr_reset(bench.avr);
  if (bench.avr->cycle < before) cycleBase += before - bench.avr->cycle;
  // The reset dropped the bench's timers.
  avr_cycle_timer_cancel(bench.avr, FeedUart, &bench);
  avr_cycle_timer_register(bench.avr, bench.cyclesPerByte, FeedUart, &bench);
  avr_cycle_timer_cancel(bench.avr, Sentinel, &bench);
  avr_cycle_timer_register(bench.avr, SentinelCycles, Sentinel, &bench);
  bench.avr->data[0x54] |= 0x02;  // MCUSR: EXTRF
  // The reset cleared the pin but not the IRQ's value, and an IRQ passes only changes.
  avr_raise_irq(bench.miso, 0);
  UpdateMiso(bench.avr, 0, &bench);
  bench.input.clear();
  bench.misrated.clear();
  std::printf("board reset %.1f\n", static_cast<double>(Ns(bench.avr)) / 1e6);
  std::fflush(stdout);
}

// New records of the host's modem lines; a rise of DTR resets the AVR.
void WatchDtr(Bench& bench) {
  if (bench.modemLog.empty()) return;
  FILE* log = std::fopen(bench.modemLog.c_str(), "r");
  if (!log) return;
  std::fseek(log, static_cast<long>(bench.modemLogRead), SEEK_SET);
  char line[256];
  while (std::fgets(line, sizeof line, log)) {
    const std::size_t length = std::strlen(line);
    if (length == 0 || line[length - 1] != '\n') break;  // the rest is still being written
    bench.modemLogRead += length;
    long long ns = 0;
    char pty[32], call[32];
    int dtr = 0, rts = 0, brk = 0, error = 0;
    if (std::sscanf(line, "%lld %31s %31s %d %d %d %d", &ns, pty, call, &dtr, &rts, &brk, &error) != 7) continue;
    if (bench.ptyName != pty) continue;
    // A pty starts with DTR set: the board was plugged in so, nothing rose.
    const bool rose = dtr && !bench.dtr && std::strcmp(call, "start") != 0;
    bench.dtr = dtr != 0;
    if (!rose) continue;
    ResetBoard(bench);
  }
  std::fclose(log);
}

// simavr's UART takes bytes into a FIFO at the rate it computes, which is not the wire's: a
// byte given while it is full is lost. It says so, as uart_pty listens.
void UartXon(avr_irq_t*, uint32_t, void* param) { static_cast<Bench*>(param)->uartFull = false; }
void UartXoff(avr_irq_t*, uint32_t, void* param) { static_cast<Bench*>(param)->uartFull = true; }

// simavr would sleep for the AVR's own sleep; the run loop paces instead.
void NoSleep(avr_t*, avr_cycle_count_t) {}

// An Intel HEX file into the flash (simavr's reader refuses the start-address records the
// bootloaders' files carry); start is its lowest address.
bool LoadIntelHex(const std::string& path, uint8_t* flash, uint32_t size, uint32_t& start) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  uint32_t base = 0;
  start = size;
  char line[600];
  bool good = true;
  while (good && std::fgets(line, sizeof line, file)) {
    if (line[0] != ':') continue;
    unsigned count = 0, address = 0, type = 0;
    if (std::sscanf(line + 1, "%2x%4x%2x", &count, &address, &type) != 3) good = false;
    std::vector<uint8_t> data(count);
    for (unsigned i = 0; good && i < count; ++i) {
      unsigned byte = 0;
      good = std::sscanf(line + 9 + 2 * i, "%2x", &byte) == 1;
      data[i] = static_cast<uint8_t>(byte);
    }
    if (!good) break;
    if (type == 0) {
      for (unsigned i = 0; i < count; ++i) {
        const uint32_t at = base + address + i;
        if (at >= size) continue;
        flash[at] = data[i];
        start = std::min(start, at);
      }
    } else if (type == 2 && count == 2) {
      base = static_cast<uint32_t>((data[0] << 8 | data[1]) << 4);
    } else if (type == 4 && count == 2) {
      base = static_cast<uint32_t>((data[0] << 8 | data[1]) << 16);
    }
  }
  std::fclose(file);
  return good && start < size;
}

int OpenPty(std::string& path, int& slaveFd) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
  path = ::ptsname(master);
  // The board's side raw from the start, so nothing the board says before the host opens the
  // port is echoed back to it.
  const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  termios settings{};
  ::tcgetattr(slave, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave, TCSANOW, &settings);
  // Held open for the run: a host that closes its side then leaves the master readable, not hung up.
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  slaveFd = slave;
  return master;
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  std::string elf;
  std::string bootloader;
  long baud = 115200;
  double writeMs = 0;
  std::vector<unsigned long> stuck;
  drelvan::WiringFault wiringFault = drelvan::WiringFault::None;
  std::string eepromOut;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--elf") elf = value;
    else if (option == "--chip") {
      const drelvan::ChipDescription* chip = drelvan::FindChip(value);
      if (!chip) {
        std::fprintf(stderr, "drelvan-bridge-board: no chip %s\n", value);
        return 2;
      }
      bench.chip = drelvan::ChipModel(*chip);
    } else if (option == "--write-ms") writeMs = std::atof(value);
    else if (option == "--stuck") stuck.push_back(std::strtoul(value, nullptr, 16));
    else if (option == "--corrupt-every") bench.corruptEvery = std::atol(value);
    else if (option == "--drop-every") bench.dropEvery = std::atol(value);
    else if (option == "--no-chip") bench.chipAnswers = std::string(value) != "1";
    else if (option == "--baud") baud = std::atol(value);
    else if (option == "--modem-log") bench.modemLog = value;
    else if (option == "--bootloader") bootloader = value;
    else if (option == "--measure-phases") bench.measurePhases = std::string(value) == "1";
    else if (option == "--bad-flash") bench.badFlash = std::strtol(value, nullptr, 16);
    else if (option == "--wiring-fault" && drelvan::WiringFaultNamed(value)) wiringFault = *drelvan::WiringFaultNamed(value);
    else if (option == "--eeprom-in") {
      FILE* file = std::fopen(value, "rb");
      std::vector<std::uint8_t> bytes(bench.chip.Data().size());
      if (!file || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::fprintf(stderr, "drelvan-bridge-board: cannot read the EEPROM '%s'\n", value);
        return 2;
      }
      std::fclose(file);
      bench.chip.LoadData(bytes);
    }
    else if (option == "--eeprom-out") eepromOut = value;
    else {
      std::fprintf(stderr, "drelvan-bridge-board: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  // The chip's own timing, with the write cycle asked for.
  drelvan::ChipTiming timing = bench.chip.Timing();
  if (writeMs > 0) {
    timing.writeCycleMs = writeMs;
    timing.writeCycleCrystalPeriods = 0;
  }
  bench.chip.SetTiming(timing);
  for (const unsigned long address : stuck) bench.chip.MakeStuck(address);
  // D12 has its pull-up: an open MISO is the bench's own open input.
  if (wiringFault == drelvan::WiringFault::OpenDataOut) bench.chipAnswers = false;
  bench.wiring = std::make_unique<drelvan::WiringFaults>(bench.chip, bench.chip, wiringFault, true);
  elf_firmware_t firmware{};
  if ((elf.empty() && bootloader.empty()) || (!elf.empty() && elf_read_firmware(elf.c_str(), &firmware) != 0)) {
    std::fprintf(stderr, "drelvan-bridge-board: cannot read the firmware '%s'\n", elf.c_str());
    return 2;
  }
  bench.avr = avr_make_mcu_by_name("atmega328p");
  avr_t* avr = bench.avr;
  avr_init(avr);
  avr->frequency = static_cast<uint32_t>(CpuHz);
  if (!elf.empty()) avr_load_firmware(avr, &firmware);
  if (!bootloader.empty()) {
    uint32_t start = 0;
    if (!LoadIntelHex(bootloader, avr->flash, avr->flashend + 1, start)) {
      std::fprintf(stderr, "drelvan-bridge-board: cannot read the bootloader '%s'\n", bootloader.c_str());
      return 2;
    }
    // BOOTRST programmed: every reset starts the bootloader, which starts the application.
    avr->reset_pc = start;
    avr->pc = start;
    avr->data[0x54] |= 0x01;  // MCUSR: PORF, a board just plugged in
  }
  avr->sleep = NoSleep;
  avr->log = 0;

  std::string path;
  bench.master = OpenPty(path, bench.slave);
  if (bench.master < 0) {
    std::perror("drelvan-bridge-board: pseudo-terminal");
    return 1;
  }
  bench.ptyName = path.substr(5);  // /dev/pts/N
  bench.cyclesPerByte = static_cast<avr_cycle_count_t>(CpuHz * 10 / static_cast<double>(baud));

  uint32_t flags = 0;
  avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
  // No console copy, and no sleep of simavr's own while a bootloader polls for a byte: the run
  // loop paces the emulation.
  flags &= ~static_cast<uint32_t>(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
  avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), UartOutput, &bench);
  bench.uartInput = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), UartXon, &bench);
  avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF), UartXoff, &bench);
  for (const int irq : {IOPORT_IRQ_PIN_ALL, IOPORT_IRQ_DIRECTION_ALL, IOPORT_IRQ_REG_PORT}) {
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), irq), PinsChanged, &bench);
  }
  bench.miso = avr_io_getirq(avr, AVR_IOCTL_IOPORT_GETIRQ('B'), MisoBit);
  avr_raise_irq(bench.miso, 0);
  UpdateMiso(avr, 0, &bench);

  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  std::signal(SIGUSR1, PressReset);
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("pty %s\n", path.c_str());
  std::fflush(stdout);

  avr_cycle_timer_register(avr, bench.cyclesPerByte, FeedUart, &bench);
  avr_cycle_timer_register(avr, SentinelCycles, Sentinel, &bench);
  const auto start = std::chrono::steady_clock::now();
  // Slices of 0.1 ms of the AVR's time: the host's bytes are taken up between them.
  constexpr avr_cycle_count_t SliceCycles = 1600;
  avr_cycle_count_t sliceEnd = 0;
  while (!stopRequested) {
    sliceEnd += SliceCycles;
    while (Cycles(avr) < sliceEnd) {
      const avr_cycle_count_t before = avr->cycle;
      const int state = avr_run(avr);
      if (avr->cycle < before) {
        // simavr reset the AVR itself (its watchdog): its cycle count started again.
        cycleBase += before - avr->cycle;
        std::printf("board reset by its watchdog %.1f (state %d)\n", static_cast<double>(Ns(avr)) / 1e6, state);
        std::fflush(stdout);
      }
      if (state == cpu_Done || state == cpu_Crashed) {
        std::printf("the AVR stopped (state %d)\n", state);
        stopRequested = 1;
        break;
      }
    }
    ReadHost(bench);
    FlushMisrated(bench);
    if (resetPressed) {
      resetPressed = 0;
      ResetBoard(bench);
    }
    // A cell that never programs: whatever the self-programming wrote, it reads erased.
    if (bench.badFlash >= 0 && bench.badFlash <= static_cast<long>(avr->flashend)) avr->flash[bench.badFlash] = 0xFF;
    if (avr_cycle_timer_status(avr, Sentinel, &bench) == 0) {
      // simavr reset the AVR itself (its watchdog, as Optiboot starts the application): the
      // reset dropped the bench's timers and cleared the pins.
      avr_cycle_timer_register(avr, SentinelCycles, Sentinel, &bench);
      avr_cycle_timer_register(avr, bench.cyclesPerByte, FeedUart, &bench);
      avr_raise_irq(bench.miso, 0);
      UpdateMiso(avr, 0, &bench);
      std::printf("board reset by its watchdog %.1f\n", static_cast<double>(Ns(avr)) / 1e6);
      std::fflush(stdout);
    }
    if (sliceEnd % (10 * SliceCycles) == 0) WatchDtr(bench);
    // Paced to real time: the emulation runs ahead only by a millisecond.
    const double emulatedMs = static_cast<double>(Cycles(avr)) * 1000 / CpuHz;
    const double realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (emulatedMs > realMs + 1) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(emulatedMs - realMs));
  }

  std::printf("violations %zu\n", bench.chip.Violations().size());
  for (const std::string& violation : bench.chip.Violations()) std::printf("violation %s\n", violation.c_str());
  std::printf("erases %zu\ncode-writes %zu\ndata-writes %zu\nlock-mode %d\nemulated-ms %.1f\ndamaged %ld\n", bench.chip.ChipErases(),
              bench.chip.CodeBytesWritten(), bench.chip.DataBytesWritten(), bench.chip.LockMode(),
              static_cast<double>(Cycles(avr)) * 1000 / CpuHz, bench.damaged);
  if (!bench.phases.empty()) {
    std::sort(bench.phases.begin(), bench.phases.end());
    const auto& p = bench.phases;
    std::printf("phases-ns min %lld p50 %lld p90 %lld p99 %lld\n", (long long)p[0], (long long)p[p.size() / 2],
                (long long)p[p.size() * 9 / 10], (long long)p[p.size() * 99 / 100]);
  }
  if (!eepromOut.empty()) {
    FILE* file = std::fopen(eepromOut.c_str(), "wb");
    if (file) {
      std::fwrite(bench.chip.Data().data(), 1, bench.chip.Data().size(), file);
      std::fclose(file);
    }
  }
  std::printf("sck-rises %ld\nsck-span-ms %.1f\n", bench.sckRises, static_cast<double>(bench.lastRiseNs - bench.firstRiseNs) / 1e6);
  std::fflush(stdout);
  return 0;
}
