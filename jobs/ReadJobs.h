#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "jobs/AddressedBytes.h"
#include "jobs/JobHooks.h"
#include "jobs/MemoryArea.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// The reading jobs need the chip's MISO on the link (on a serial port, CTS). They enter and leave
// as the flash hex job does (Entry::Program, ReleaseOrder::Program) and throw DrelvanError when
// the link cannot be opened or the connection is lost.

// All of the area (on the AT89S8252 8192 or 2048 bytes) from address 0 up. The observer is told
// after each byte.
std::vector<std::uint8_t> RunReadJob(ProgrammerLink& link, const MemoryArea& area,
                                     JobObserver* observer = nullptr);

struct Mismatch {
  std::uint16_t address = 0;
  std::uint8_t chip = 0;
  std::uint8_t file = 0;
};

struct VerifyResult {
  std::size_t compared = 0;
  std::size_t mismatches = 0;
  std::vector<Mismatch> first;  // the first few, in address order
  // Two bytes or more were read and every one came back as this value.
  std::optional<std::uint8_t> oneValue;
  // Where the chip's MISO is wired on the link that read it (LinkAbilities::misoWire).
  const char* misoWire = "CTS";

  bool Passed() const { return mismatches == 0; }
};

// How many mismatches a result keeps.
inline constexpr std::size_t MismatchesKept = 10;

// Reads each address the file names, in order, and compares it with the file's byte.
VerifyResult RunVerifyJob(ProgrammerLink& link, const MemoryArea& area,
                          const AddressedBytes& expected, JobObserver* observer = nullptr);

}  // namespace drelvan
