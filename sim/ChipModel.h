#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "base/InstructionBytes.h"
#include "sim/CtsSource.h"
#include "sim/LineLevels.h"

namespace drelvan {

// Figures from the AT89S8252 datasheet (rev. 0401G) that the model holds a job to. They are the
// model's own, apart from the program's waits (base/ChipDescription.h), which they check.
struct ChipTiming {
  // The crystal on the target board; the datasheet allows 3 to 24 MHz, 12 MHz is the usual one.
  double crystalHz = 12e6;
  // The timing table asks SCK high and SCK low for at least 24 crystal periods each (2 us at
  // 12 MHz); the text's "below 1/40 of the crystal frequency" is the looser figure.
  double minSckPhaseCycles = 24;
  // Self-timed byte write: "typically takes less than 2.5 ms at 5V". No maximum is given.
  double writeCycleMs = 2.5;
  // Nor any range: a chip whose cycle varies from write to write takes each write's (byte or
  // lock bits) from a uniform spread between these instead, drawn in turn from the seed, so that
  // a run is repeated exactly. Both 0: every write takes writeCycleMs.
  double writeCycleMinMs = 0;
  double writeCycleMaxMs = 0;
  std::uint64_t writeCycleSeed = 1;
  bool WriteCycleVaries() const { return writeCycleMaxMs > 0; }
  // Chip Erase in serial mode takes about 16 ms; reads answer 00 while it runs.
  double chipEraseMs = 16;
  // From the falling SCK edge to MISO valid. The notes leave the figure open; any value in tens
  // of nanoseconds is far inside the 0.01 ms the program leaves before it reads.
  double misoValidNs = 50;
};

// An AT89S8252 on the end of the cable: DTR is its RST, RTS its SCK, the transmit line its MOSI
// (a break reads as 0), CTS its MISO. While RST is high it shifts MOSI in on each rising SCK
// edge, MSB first, in frames counted from RST going high, and carries out Programming Enable,
// Chip Erase, Write Lock Bits and the reads and writes of code memory and data EEPROM. A read
// answers in its last byte on MISO, each bit put out after a falling SCK edge.
//
// The chip's description (base/ChipDescription.h, the AT89S8252's unless it is given another)
// gives the sizes of its arrays and the length of its frames: the instruction's length. What the
// frames mean is the AT89S8252's instruction set, the only one the model knows, decoded from the
// first two bytes and the last.
//
// Where the datasheet is silent the model chooses, and says so here:
// - MISO rests high (port 1's pull-up) whenever the chip is not answering.
// - Lock mode 2 and up stops code writes, not EEPROM writes; mode 3 and up leaves a read of the
//   code memory unanswered (MISO stays high: FF). A lock-bit write takes a write cycle.
// - DATA polling answers the written byte with its MSB complemented; the datasheet speaks of the
//   MSB alone, so the program looks at nothing else.
// - A read during a write cycle of any byte but the one being written is reported as a
//   violation, and answers as DATA polling would.
// - A write cycle may vary from write to write (ChipTiming's spread), which the datasheet's
//   "typically" allows; every write's own cycle is kept (WriteCycles).
class ChipModel : public LineListener, public CtsSource {
 public:
  explicit ChipModel(ChipTiming timing = {});
  explicit ChipModel(const ChipDescription& chip, ChipTiming timing = {});
  const ChipDescription& Description() const { return chip_; }
  void SetTiming(const ChipTiming& timing);
  const ChipTiming& Timing() const { return timing_; }
  // The crystal on the board, which every clock phase is checked against; the rest stays.
  void SetCrystalHz(double hz);

  void LinesChanged(std::int64_t ns, const LineLevels& levels) override;
  // The MISO pin as CTS sees it.
  bool Cts(std::int64_t ns) const override;

  // The code memory and the EEPROM, as long as the description makes them (8 KB and 2 KB).
  const std::vector<std::uint8_t>& Code() const { return code_; }
  void LoadCode(const std::vector<std::uint8_t>& image);  // image shorter than the code memory: rest stays
  const std::vector<std::uint8_t>& Data() const { return data_; }
  void LoadData(const std::vector<std::uint8_t>& image);  // the same for the EEPROM
  // A code byte whose writes do not take: the write cycle runs, the cell keeps its value. Chip
  // Erase still clears it.
  void MakeStuck(std::size_t address) { stuck_.insert(address % code_.size()); }

  // The lock bits programmed, LB1 in bit 0, LB2 in bit 1, LB3 in bit 2, and the mode of the
  // datasheet's table they make: 1 (none) to 4 (all three); 0 for a mix the table does not list.
  // LB1 stops code writes, LB2 the reading of the code memory, whatever the others.
  unsigned LockBits() const { return lockBits_; }
  int LockMode() const;
  double WriteCycleMs() const { return timing_.writeCycleMs; }
  // The cycles of the next writes, in order, each used once before the timing's own: a test's
  // chip whose cycle changes at an exact write.
  void QueueWriteCycles(const std::vector<double>& ms) { queuedCycles_.insert(queuedCycles_.end(), ms.begin(), ms.end()); }

  // Every write cycle begun (byte writes and lock bits), in order: when, from the chip's first
  // line change, and how long it runs.
  struct WriteCycle {
    double startMs = 0;
    double ms = 0;
    bool code = true;  // a code byte; false: an EEPROM byte or the lock bits
    std::size_t address = 0;
    bool begunInAnother = false;  // its instruction began while the last write cycle ran
    std::size_t readsDone = 0;    // reads of its byte answered once it had ended, before the next write
  };
  const std::vector<WriteCycle>& WriteCycles() const { return writeCycles_; }

  // One instruction's bytes as the chip received them.
  using Frame = InstructionBytes;
  // Every frame received while RST was high, in order, each of the instruction's length.
  const std::vector<Frame>& Frames() const { return frames_; }
  const std::vector<std::string>& Violations() const { return violations_; }
  std::size_t CodeBytesWritten() const { return codeWrites_; }
  std::size_t DataBytesWritten() const { return dataWrites_; }
  std::size_t ReadsAnswered() const { return reads_; }
  std::size_t ChipErases() const { return erases_; }
  std::size_t LockWrites() const { return lockWrites_; }
  bool ProgrammingEnabled() const { return enabled_; }

 private:
  enum class Cycle { None, CodeWrite, DataWrite, Erase, Lock };

  void ResetRaised(std::int64_t ns);
  void ClockEdge(std::int64_t ns, bool rising, bool mosi);
  void FirstByteIn(std::int64_t ns);
  std::optional<std::uint8_t> Answer(std::int64_t ns);
  void PutOnMiso(std::int64_t ns, bool level);
  void Execute(std::int64_t ns, const Frame& frame);
  void StartCycle(std::int64_t ns, Cycle cycle, double ms, std::size_t address = 0, std::uint8_t data = 0);
  // Starts a write cycle of the next write's length (a byte or the lock bits).
  void StartWrite(std::int64_t ns, Cycle cycle, std::size_t address = 0, std::uint8_t data = 0);
  double NextWriteCycleMs();
  void Violation(std::int64_t ns, const std::string& what);

  ChipDescription chip_;
  int frameBits_ = 24;  // the instruction's length in bits
  ChipTiming timing_;
  std::int64_t minPhaseNs_ = 0;
  std::int64_t misoValidNs_ = 0;
  LineLevels lines_;
  std::vector<std::uint8_t> code_;
  std::vector<std::uint8_t> data_;
  std::set<std::size_t> stuck_;
  unsigned lockBits_ = 0;

  bool enabled_ = false;
  int bitsInFrame_ = 0;
  Frame frame_;
  std::int64_t frameStart_ = 0;
  std::optional<std::int64_t> lastSckEdge_;

  // The write or erase cycle in progress (or the last one, once busyUntil_ has passed).
  Cycle cycle_ = Cycle::None;
  std::int64_t busyUntil_ = 0;
  std::size_t cycleAddress_ = 0;
  std::uint8_t cycleData_ = 0;

  // The answer of the read in progress, and the MISO pin: the level before the last change and
  // the one after it, valid from misoFrom_.
  std::optional<std::uint8_t> answer_;
  bool misoBefore_ = true;
  bool misoAfter_ = true;
  std::int64_t misoFrom_ = 0;

  std::vector<Frame> frames_;
  std::vector<std::string> violations_;  // each "at T ms: what", T from the first line change seen
  std::optional<std::int64_t> firstChangeNs_;
  std::size_t codeWrites_ = 0;
  std::size_t dataWrites_ = 0;
  std::size_t reads_ = 0;
  std::size_t erases_ = 0;
  std::size_t lockWrites_ = 0;

  std::uint64_t cycleDraws_ = 0;  // the state of the spread's generator
  std::vector<double> queuedCycles_;
  std::vector<WriteCycle> writeCycles_;
  bool frameBegunBusy_ = false;  // the frame in progress began during a write cycle
};

}  // namespace drelvan
