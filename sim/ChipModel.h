#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ChipDescription.h"
#include "base/InstructionBytes.h"
#include "sim/ChipTiming.h"
#include "sim/CtsSource.h"
#include "sim/InstructionDecoder.h"
#include "sim/LineLevels.h"

namespace drelvan {

// One of the AT89S family on the end of the cable: DTR is its RST, RTS its SCK, the transmit
// line its MOSI (a break reads as 0), CTS its MISO. While RST is high it shifts MOSI in on each
// rising SCK edge, MSB first, in frames counted from RST going high, and carries out its own
// instruction set: Programming Enable, Chip Erase, the lock bits, and the reads and writes of its
// code memory (and of the AT89S8252's data EEPROM; the AT89S51/52's signature and pages). A read
// answers in its last byte on MISO, each bit put out after a falling SCK edge.
//
// The chip's description (base/ChipDescription.h, the AT89S8252's unless it is given another)
// gives the sizes of its arrays, the length of its frames and the format its decoder
// (sim/InstructionDecoder.h) reads them in; the model keeps the lines, the frames, the cycles and
// the violations. Its timing is its own: the datasheet's figures (sim/ChipTiming.h), which the
// program's waits are checked against.
//
// Each model flags what its datasheet forbids: an SCK phase too short for its crystal; an entry
// that breaks the chip's rule (the AT89S51/52's SCK low at RST's rise and for 64 clocks after);
// an instruction begun while a write cycle or an erase runs, but for the reads DATA polling
// sends; RST dropped inside one; lock modes out of turn on a chip that takes them in turn; a
// complete frame that is none of the chip's instructions (another chip's format). A frame cut
// short by RST falling is never carried out and never flagged.
//
// Where a datasheet is silent the model chooses, and says so here:
// - MISO rests high (port 1's pull-up) whenever the chip is not answering, Programming Enable's
//   answer apart.
// - Lock mode 2 and up stops code writes (pages too), not EEPROM writes; mode 3 and up leaves a
//   read of the code memory unanswered (MISO stays high: FF), a page read too. A lock-bit write
//   takes a write cycle. Chip Erase clears the lock bits.
// - DATA polling answers the written byte with its MSB complemented; the datasheet speaks of the
//   MSB alone, so the program looks at nothing else.
// - A read during a write cycle of any byte but the one being written is reported as a
//   violation, and answers as DATA polling would.
// - A write cycle may vary from write to write (ChipTiming's spread), which the datasheet's
//   "typically" allows; every write's own cycle is kept (WriteCycles).
// - AT89S51/52: a byte write only clears bits (the cell becomes old AND data), since the chip
//   asks for Chip Erase before reprogramming. A page write is 256 byte write cycles from the
//   page's last bit, and DATA polling answers only for the page's last byte. The signature
//   answers FF in lock modes 3 and 4 (the older revisions' note), and FF at any address but its
//   three; Read Lock Bits answers in every mode, its don't-care bits 0. Write Lock Bits of the
//   mode the chip is in, or a lower one (mode 1, E0, included), programs nothing more; a mode
//   above the next is flagged and not taken.
// - AT89S53: an address from 3000H up names no byte of its 12 KB; a read of it answers FF and a
//   write takes nothing, both flagged.
class ChipModel : public LineListener, public CtsSource {
 public:
  // The AT89S8252 on this timing.
  explicit ChipModel(ChipTiming timing = {});
  // The chip on its datasheet's timing, or on this one.
  explicit ChipModel(const ChipDescription& chip);
  ChipModel(const ChipDescription& chip, ChipTiming timing);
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
  // The fixed byte write cycle on the timing's crystal.
  double WriteCycleMs() const { return timing_.FixedWriteCycleMs(); }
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
    std::size_t bytes = 1;        // a page write's: the page's bytes, its address the last of them
  };
  const std::vector<WriteCycle>& WriteCycles() const { return writeCycles_; }

  // One instruction's bytes as the chip received them.
  using Frame = InstructionBytes;
  // Every frame received while RST was high, in order, each of the instruction's length; of a
  // page instruction, its two header bytes (the page's bytes are in the memory, or on MISO).
  const std::vector<Frame>& Frames() const { return frames_; }
  const std::vector<std::string>& Violations() const { return violations_; }
  std::size_t CodeBytesWritten() const { return codeWrites_; }
  std::size_t DataBytesWritten() const { return dataWrites_; }
  std::size_t ReadsAnswered() const { return reads_; }
  std::size_t ChipErases() const { return erases_; }
  std::size_t LockWrites() const { return lockWrites_; }
  std::size_t PagesWritten() const { return pagesWritten_; }
  std::size_t PagesRead() const { return pagesRead_; }
  bool ProgrammingEnabled() const { return enabled_; }

 private:
  enum class Cycle { None, CodeWrite, DataWrite, Erase, Lock };

  void ResetRaised(std::int64_t ns);
  void ClockEdge(std::int64_t ns, bool rising, bool mosi);
  void ShiftIn(bool mosi);
  void FirstByteIn(std::int64_t ns);
  void FrameDone(std::int64_t ns);
  std::optional<std::uint8_t> Answer(std::int64_t ns);
  std::optional<std::uint8_t> PageAnswer(std::int64_t ns, std::size_t at);
  std::optional<std::uint8_t> ReadCell(std::int64_t ns, bool code, std::size_t address);
  std::optional<std::uint8_t> LockBitsAnswer() const;
  std::optional<std::uint8_t> SignatureAnswer(std::size_t address) const;
  // The cell an instruction's address names, or none past the array.
  std::optional<std::size_t> Cell(const std::vector<std::uint8_t>& memory, std::size_t address) const;
  void PutOnMiso(std::int64_t ns, bool level);
  void Execute(std::int64_t ns, const Frame& frame);
  void WriteCode(std::int64_t ns, std::size_t address, std::uint8_t data);
  void WriteLockBits(std::int64_t ns, const DecodedInstruction& instruction);
  void WritePage(std::int64_t ns);
  void CheckEntry(std::int64_t ns);
  void StartCycle(std::int64_t ns, Cycle cycle, double ms, std::size_t address = 0, std::uint8_t data = 0);
  // Starts a write cycle of the next write's length (a byte or the lock bits).
  void StartWrite(std::int64_t ns, Cycle cycle, std::size_t address = 0, std::uint8_t data = 0);
  double NextWriteCycleMs();
  void Violation(std::int64_t ns, const std::string& what);

  ChipDescription chip_;
  std::shared_ptr<const InstructionDecoder> decoder_;
  int instructionBits_ = 24;  // the instruction's length in bits
  int frameBits_ = 24;        // the frame in progress's: the instruction's, or a page's 2 + 256 bytes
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
  std::int64_t resetRoseNs_ = 0;
  bool sckRoseSinceReset_ = false;

  // The page instruction in progress: its kind (none outside one), its first byte and its data.
  DecodedInstruction::Kind pageKind_ = DecodedInstruction::Kind::None;
  std::size_t pageStart_ = 0;
  std::vector<std::uint8_t> page_;
  std::size_t pageAnswers_ = 0;

  // The write or erase cycle in progress (or the last one, once busyUntil_ has passed).
  Cycle cycle_ = Cycle::None;
  std::int64_t busyUntil_ = 0;
  std::size_t cycleAddress_ = 0;
  std::uint8_t cycleData_ = 0;

  // The answer of the read in progress, and the MISO pin: the level before the last change and
  // the one after it, valid from misoFrom_.
  std::optional<std::uint8_t> answer_;
  bool answerIsRead_ = false;  // not Programming Enable's answer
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
  std::size_t pagesWritten_ = 0;
  std::size_t pagesRead_ = 0;

  std::uint64_t cycleDraws_ = 0;  // the state of the spread's generator
  std::vector<double> queuedCycles_;
  std::vector<WriteCycle> writeCycles_;
  bool frameBegunBusy_ = false;  // the frame in progress began during a write cycle
};

}  // namespace drelvan
