#include "jobs/ReadCheck.h"

#include "jobs/HexText.h"

namespace drelvan {

namespace {

// What makes a port read back one value whatever the chip holds.
const std::string LikelyCauses = "MISO not wired to CTS, no chip on the port, or a chip without its crystal running";

}  // namespace

std::optional<std::uint8_t> OneValue(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  for (const std::uint8_t byte : bytes) {
    if (byte != bytes.front()) return std::nullopt;
  }
  return bytes.front();
}

std::string VerifiedText(std::size_t count) { return "verified " + std::to_string(count) + " bytes"; }

std::string OneValueWarning(std::uint8_t value, std::size_t count) {
  std::string text = "warning: all " + std::to_string(count) + " bytes read back as " + ByteToHex(value) + "; ";
  if (value == 0xFF) return text + "a blank chip reads so, but so does " + LikelyCauses;
  return text + "likely " + LikelyCauses;
}

std::string VerifyFailureText(const VerifyResult& result) {
  if (result.oneValue) {
    std::string text = "the chip read back " + ByteToHex(*result.oneValue) + " at all " +
                       std::to_string(result.compared) + " addresses, and the file holds other bytes: likely " +
                       LikelyCauses;
    if (*result.oneValue == 0xFF) text += ", or a chip that is blank there";
    return text;
  }
  std::string text = std::to_string(result.mismatches) + " of " + std::to_string(result.compared) +
                     " bytes differ from the file (address: chip, file)";
  for (const Mismatch& mismatch : result.first) {
    text += "\n  " + AddressToHex(mismatch.address) + ": " + ByteToHex(mismatch.chip) + ", " + ByteToHex(mismatch.file);
  }
  if (result.mismatches > result.first.size()) {
    text += "\n  and " + std::to_string(result.mismatches - result.first.size()) + " more";
  }
  return text;
}

}  // namespace drelvan
