#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/LineLevels.h"

namespace drelvan {

// Figures from the AT89S8252 datasheet (rev. 0401G) that the model holds a job to.
struct ChipTiming {
  // The crystal on the target board; the datasheet allows 3 to 24 MHz, 12 MHz is the usual one.
  double crystalHz = 12e6;
  // "SCK must stay below 1/40 of the crystal frequency": each SCK phase lasts at least 20
  // crystal periods (1.67 us at 12 MHz).
  double minSckPhaseCycles = 20;
  // Self-timed byte write: "typically takes less than 2.5 ms at 5V".
  double writeCycleMs = 2.5;
  // The datasheet gives no chip-erase time for this part (the AT89S51/52 take up to 500 ms);
  // raise it to hold a job to a slower erase.
  double chipEraseMs = 0;
};

// An AT89S8252 on the end of the cable: DTR is its RST, RTS its SCK, the transmit line its MOSI
// (a break reads as 0). While RST is high it shifts MOSI in on each rising SCK edge, MSB first,
// in frames of three bytes counted from RST going high, and carries out Programming Enable,
// Chip Erase, Write Code Memory and Write Data Memory. Its data output is not wired.
class ChipModel : public LineListener {
 public:
  static constexpr std::size_t CodeSize = 8192;
  static constexpr std::size_t DataSize = 2048;

  explicit ChipModel(ChipTiming timing = {});

  void LinesChanged(std::int64_t ns, const LineLevels& levels) override;

  const std::array<std::uint8_t, CodeSize>& Code() const { return code_; }
  void LoadCode(const std::vector<std::uint8_t>& image);  // image shorter than 8 KB: rest stays
  const std::array<std::uint8_t, DataSize>& Data() const { return data_; }

  // Every three-byte frame received while RST was high, in order.
  const std::vector<std::array<std::uint8_t, 3>>& Frames() const { return frames_; }
  const std::vector<std::string>& Violations() const { return violations_; }
  std::size_t CodeBytesWritten() const { return codeWrites_; }
  std::size_t ChipErases() const { return erases_; }
  bool ProgrammingEnabled() const { return enabled_; }

 private:
  void ResetRaised(std::int64_t ns);
  void ClockEdge(std::int64_t ns, bool rising, bool mosi);
  void Execute(std::int64_t ns, const std::array<std::uint8_t, 3>& frame);
  void Violation(std::int64_t ns, const std::string& what);

  ChipTiming timing_;
  std::int64_t minPhaseNs_;
  LineLevels lines_;
  std::array<std::uint8_t, CodeSize> code_;
  std::array<std::uint8_t, DataSize> data_;

  bool enabled_ = false;
  int bitsInFrame_ = 0;
  std::array<std::uint8_t, 3> frame_{};
  std::optional<std::int64_t> lastSckEdge_;
  std::int64_t busyUntil_ = 0;  // end of the write or erase cycle in progress

  std::vector<std::array<std::uint8_t, 3>> frames_;
  std::vector<std::string> violations_;
  std::size_t codeWrites_ = 0;
  std::size_t erases_ = 0;
};

}  // namespace drelvan
