#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/ReadJobs.h"

namespace drelvan {

// What a front end says about the bytes read from the chip.

// The one value that every byte came back as, when two or more were read.
std::optional<std::uint8_t> OneValue(const std::vector<std::uint8_t>& bytes);

// "verified 1024 bytes"
std::string VerifiedText(std::size_t count);

// A read in which every byte came back the same value: a blank chip reads all FF, but a port
// with nothing on MISO reads one value too. A warning, not an error. misoWire: where the link
// has MISO (LinkAbilities::misoWire).
std::string OneValueWarning(std::uint8_t value, std::size_t count, const char* misoWire = "CTS");

// Why a verify failed: the number of bytes that differ and the first of them (address, the
// chip's byte, the file's byte); then, when more than one differs and the chip read back one
// value everywhere, that and its likely causes.
std::string VerifyFailureText(const VerifyResult& result);

}  // namespace drelvan
