#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "base/DrelvanError.h"
#include "base/InterruptRequest.h"
#include "protocol/Instructions.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

// How a job takes the chip into programming mode. Each job has its own order of the reset and
// the lines around it, with its own waits, as the chip's description gives it (EntryOf), and
// ends it with Programming Enable; a link that drives the lines reproduces each exactly, one
// with a reset of its own maps them to it. On the AT89S8252:
enum class Entry {
  Erase,    // the erase: clock low, 10 ms, reset, 100 ms, Programming Enable
  Program,  // flash hex, read, verify, EEPROM, lock: clock high, 100 ms, reset, 100 ms, Programming Enable
  Image,    // flash bin: reset, 100 ms, data low, 100 ms, Programming Enable
};

// A job's way in on this chip, its steps before Programming Enable.
constexpr const EntrySequence& EntryOf(const ChipDescription& chip, Entry entry) {
  switch (entry) {
    case Entry::Erase: return chip.eraseEntry;
    case Entry::Program: return chip.programEntry;
    case Entry::Image: break;
  }
  return chip.imageEntry;
}

// How a job lets go of the chip, in its own order.
enum class ReleaseOrder {
  Erase,    // clock, reset, data
  Program,  // every other job: data, reset, clock
};

// How a written byte is waited out.
struct WriteWait {
  // End the write when DATA polling says it is over instead of after the fixed wait. The link
  // may still take the fixed wait where a poll would cost more (a round trip per look).
  bool poll = false;
  // What the job waits after a byte that took the fixed wait (flash bin's further 5 ms): part of
  // what a poll must cost less than. The job takes it itself (ProgrammerLink::Wait).
  double furtherWaitMs = 0;
};

// A write still busy at the poll limit is polled this much longer, so that the job does not let
// go of reset in the middle of a write cycle: dropped during one, it would leave the byte
// undefined.
inline constexpr double PollGraceMs = 20.0;

struct WriteOutcome {
  enum class End {
    Waited,      // the fixed wait after the write
    Polled,      // DATA polling read the byte written, within the limit
    Late,        // busy at the limit, written within the grace after it: a chip slower than the limit
    StillBusy,   // busy at the limit and still busy at the end of the grace
    PortFailed,  // the link failed while polling: what was read means nothing
    Streamed,    // sent on with reads that cover the write cycle, not waited for: how it ended is
                 // known once their answers are back (ProgrammerLink::SettleWrites)
    NotTaken,    // the write ended, but the byte read back is not the one written, after MostWriteTries
  };
  End end = End::Waited;
  // Polled, Late: when the answer that read done was decided, from the write's last clock edge;
  // StillBusy: when the last busy answer was.
  double ms = 0;
  // Late: ms is when the last busy answer was decided, the write still running, instead: on a
  // link whose clock stands while it looks at the answers and the chip's cycle runs on (the
  // FT232R's samples), a time after a look is no upper bound of the cycle, only a lower one.
  bool msIsLowerBound = false;
  // The byte the outcome is about, where it is not the one just given to Write: a link that
  // streams its writes learns how a byte ended some bytes later.
  struct Byte {
    std::uint16_t address = 0;
    std::uint8_t data = 0;
  };
  std::optional<Byte> about;
  std::uint8_t readBack = 0;  // NotTaken: what the chip answered after the last try
};

inline WriteOutcome Ended(WriteOutcome::End end, double ms = 0) {
  WriteOutcome outcome;
  outcome.end = end;
  outcome.ms = ms;
  return outcome;
}

// A link that polls its writes writes a byte again when the answer that read it done is not the
// byte (streamed or not), up to this many tries in all, before the job ends naming it.
inline constexpr int MostWriteTries = 3;

// What a link that streams its writes did, for the summary.
struct StreamedWrites {
  std::size_t streamed = 0;   // bytes sent on without waiting for their answers
  std::size_t rewritten = 0;  // writes made again: a byte that had not ended or not taken, and the one after it
  // The first byte that had not ended when its reads did, with its write cycle as then polled:
  // from it on, every byte was polled to its end before the next went out.
  std::optional<WriteOutcome::Byte> outgrownAt;
  double longestCycleMs = 0;  // the longest write cycle the answers showed, a bound from above (its first done answer)
};

// What a job can count on of a link.
struct LinkAbilities {
  // What one instruction takes on the link, for the estimates a front end shows.
  double instructionMs = 0;
  // The chip's MISO reaches the link, so reads answer: what reading, verifying and polling need.
  // A serial port has it only where CTS is wired to it, which the user says.
  bool readsMiso = false;
  // Polled writes go out one behind the other without waiting for their answers (the FT232R's
  // stream, with the crystal known): a write that did not take is found only later, so a job
  // that streams reads every byte back at its end.
  bool streamsPolledWrites = false;
  // The programmer's input the chip's MISO is wired to, as a message about a read names it.
  const char* misoWire = "CTS";
  // That input reads high with nothing on it (a pull-up: the FT232R's CTS, the bridge's D12): an
  // open MISO then reads FF, where a serial port's reads 00.
  bool misoOpenReadsHigh = false;
  // WritePage and QueueReadPage work, for a chip whose description has a pageSize: a job then
  // moves code a page an instruction. Without it a job writes and reads such a chip a byte at a
  // time, as every other chip.
  bool pageMode = false;
};

// A programmer at the level of the chip's instructions: what every job speaks, whatever carries
// the bits to the chip (a serial port's lines, an FT232R's pins, a board's firmware). A job
// opens the link, enters programming mode in its own way, sends instructions and bytes, waits on
// the link's clock, releases the chip in its own way and closes the link; it never names a line.
//
// A link may queue what it is given and send it later in batches (the FT232R sends its samples
// in transfers): answers come when the job asks for them, and Position/Delivered tell which of
// its operations have reached the chip. A failure of the link is noted, not thrown, so that a job
// decides where it stops (after its current byte and wait); CheckConnection throws it.
class ProgrammerLink {
 public:
  virtual ~ProgrammerLink() = default;

  // How messages name the port: "COM2", "/dev/ttyUSB0", "ftdi".
  virtual std::string Name() const = 0;
  virtual LinkAbilities Abilities() const = 0;
  // The chip on the end of the link, as the link was made for it: its sizes, its instructions'
  // length, its ways in and its waits.
  virtual const ChipDescription& Chip() const { return At89s8252; }

  // Opens the port, releasing one still held first; false when it cannot be opened or refused
  // its settings, with the system's reason in NotReadyReason. A port that refused its settings
  // is still held until Close.
  virtual bool Open() = 0;
  // Why the last Open failed, in the system's words, without the port's name when the system
  // named it as the user did: "Device or resource busy".
  virtual std::string NotReadyReason() const = 0;
  // True when that reason is the link's own whole message and names the port itself ("no bridge
  // on COM5: nothing answered hello in 3 s; ..."): it is said as it stands, not after "COM5 not
  // ready: ".
  virtual bool NotReadyReasonIsWhole() const { return false; }
  virtual void Close() = 0;

  // Starts the clock that Wait and NowMs read; the front ends do it once, after their probe.
  virtual void StartClock() = 0;
  virtual double NowMs() = 0;
  // At least ms milliseconds on the link's own clock.
  virtual void Wait(double ms) = 0;

  // The job's way in, ending with Programming Enable sent.
  virtual void Enter(Entry entry) = 0;
  // The job's way out. A job releases only after it entered.
  virtual void Release(ReleaseOrder order) = 0;

  // One instruction that answers nothing (Programming Enable, Chip Erase, Write Lock Bits).
  virtual void Send(const Instruction& instruction) = 0;
  // A read instruction, whose last byte is the chip's answer. The answers come with
  // TakeAnswers, in the order the reads were queued.
  virtual void QueueRead(const Instruction& read) = 0;
  enum class Answers {
    Ready,  // those the link has read so far: on a link that batches, none until a batch is full
    All,    // every queued read's, sending what is still queued
  };
  // A read on a link that failed answers 00; the job's next CheckConnection reports the failure.
  virtual std::vector<std::uint8_t> TakeAnswers(Answers which) = 0;
  // A write instruction and its wait. The outcome says how the write ended; the job turns a
  // late or stuck byte into its error.
  virtual WriteOutcome Write(Memory memory, std::uint16_t address, std::uint8_t data, const WriteWait& wait) = 0;
  // After the last Write of a job: waits for the answers of every write the link streamed, writes
  // again those that did not end or take in time, and gives the outcome of the first byte that
  // still failed (about it), or Polled. A link that waits out each write gives Waited at once.
  virtual WriteOutcome SettleWrites() { return {}; }
  virtual StreamedWrites Streamed() const { return {}; }

  // Page mode (Abilities().pageMode, Chip().pageSize > 0): one Write Code Memory (Page Mode)
  // instruction, its header and Chip().pageSize bytes (pageStart a multiple of it, bytes exactly
  // that long), then the page's write cycle, polled on the page's last byte where the wait asks
  // and MISO is read, else the description's pageWriteMs. (The pin links never poll a page, which
  // no datasheet confirms: they wait 256 byte cycles at a crystal the user gave, else
  // pageWriteMs.) The outcome is the page's, about its last byte where it names one. A link
  // without page mode throws DrelvanError.
  virtual WriteOutcome WritePage(std::uint16_t pageStart, const std::vector<std::uint8_t>& bytes, const WriteWait& wait);
  // One Read Code Memory (Page Mode) instruction: its Chip().pageSize answers come with
  // TakeAnswers, in order, after those of the reads queued before it.
  virtual void QueueReadPage(std::uint16_t pageStart);

  // What the chip put on MISO during the last Enter's Programming Enable, in its last byte, where
  // the chip answers there (Chip().enableAnswer) and the link reads MISO: 0x69 from an AT89S51 or
  // AT89S52 in programming mode, FF (the pin's pull-up) with no chip answering. May deliver what
  // is queued to learn it. None where the chip answers nothing or MISO is not read.
  virtual std::optional<std::uint8_t> EnableAnswer() { return std::nullopt; }

  // Where the link's output stands, and how far of it has reached the chip: an operation made
  // at Position() p has reached it once Delivered() >= p. A link that sends at once keeps both
  // at 0. Deliver sends what is still queued.
  virtual std::int64_t Position() const = 0;
  virtual std::int64_t Delivered() const = 0;
  virtual void Deliver() = 0;

  // Throws DrelvanError when the link has failed since it was opened, saying what failed in the
  // link's own terms ("COM3: connection lost (...)").
  virtual void CheckConnection() const = 0;
  virtual bool Failed() const = 0;

  // The request that the job on this link stop at its next safe point; any thread may set it.
  virtual InterruptRequest& Interrupt() = 0;
};

inline WriteOutcome ProgrammerLink::WritePage(std::uint16_t, const std::vector<std::uint8_t>&, const WriteWait&) {
  throw DrelvanError(Name() + ": this programmer has no page mode");
}

inline void ProgrammerLink::QueueReadPage(std::uint16_t) {
  throw DrelvanError(Name() + ": this programmer has no page mode");
}

}  // namespace drelvan
