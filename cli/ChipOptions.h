#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drelvan::cli {

// The options of the fourth wire (the chip's MISO on CTS), of erase-first flashing, the EEPROM
// and the lock bits, and what the simulated chip is given for them.
struct ChipOptions {
  bool misoOnCts = false;  // --miso cts
  bool verify = false;     // --verify: read back what was written
  bool poll = false;       // --poll: end each write by DATA polling
  bool erase = false;      // --erase: erase first, leave the FF out
  bool changed = false;    // --changed: write only the bytes that differ from the chip's
  bool yes = false;        // --yes: lock may go ahead
  int lockMode = 0;        // lock MODE
  std::optional<double> simWriteMs;
  // --sim-write-ms-range MIN,MAX[,SEED]: each write's cycle drawn between MIN and MAX ms.
  struct WriteRange {
    double minMs = 0;
    double maxMs = 0;
    std::uint64_t seed = 1;
  };
  std::optional<WriteRange> simWriteRange;
  std::optional<std::string> eepromIn;
  std::optional<std::string> eepromOut;
};

}  // namespace drelvan::cli
