#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "jobs/AddressedBytes.h"
#include "jobs/IntelHexReader.h"

namespace drelvan::cli {

// What a run reads of its job's file: once and whole, before a line moves. The flash job writes
// it, the verify after it compares with it, the simulator's summary checks the chip against it;
// nothing reads the file again, so a file changed meanwhile changes nothing of the run.
struct JobInput {
  std::optional<HexProgram> program;               // flash-hex: the records, for the listing
  std::optional<std::vector<std::uint8_t>> image;  // flash-bin
  AddressedBytes bytes;                            // what the file asks of its area (every job with a file to write or verify)
  std::optional<std::string> warning;              // said before the job, which goes on
};

// Throws DrelvanError for a file that cannot be read or has a fault, naming it.
JobInput ReadJobInput(const CliOptions& options);

// Text that reads as Intel HEX records: every line that is not empty a ':' and hex digits.
bool LooksLikeIntelHex(const std::vector<std::uint8_t>& bytes);

}  // namespace drelvan::cli
