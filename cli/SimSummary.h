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
std::vector<int> FileBytesByAddress(const ChipDescription& chip, JobKind job, const AddressedBytes& bytes);

// The simulated chip's side of the story on stderr: what it received, whether it holds what was
// asked (the file's bytes, or all FF after an erase), and how long the job took on the port's
// clock (virtual with --fast), followed by the back end's note on that time (the simulated
// FT232R's sample rate measured and its USB transfers). False when the chip does not hold it, or
// saw a timing violation.
bool PrintSimSummary(const ChipModel& chip, JobKind job, const std::optional<std::vector<int>>& expected,
                     double jobMs, const std::string& timeNote = {});

}  // namespace drelvan::cli
