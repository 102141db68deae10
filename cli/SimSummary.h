#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "jobs/AddressedBytes.h"
#include "sim/ChipModel.h"

namespace drelvan::cli {

// What a writing job's file asks of each address of its memory: its byte, or -1 where the file
// has none.
std::vector<int> FileBytesByAddress(JobKind job, const AddressedBytes& bytes);

// The simulated chip's side of the story on stderr: what it received, whether it holds what was
// asked (the file's bytes, or all FF after an erase), and how long the job took on the port's
// clock (virtual with --fast), and through the simulated FT232R at what sample rate measured and
// in how many USB transfers. False
// when the chip does not hold it, or saw a timing violation.
bool PrintSimSummary(const ChipModel& chip, JobKind job, const std::optional<std::vector<int>>& expected,
                     double jobMs, std::optional<long> usbTransfers = std::nullopt,
                     std::optional<double> sampleRate = std::nullopt);

}  // namespace drelvan::cli
