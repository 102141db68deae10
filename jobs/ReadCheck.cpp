#include "jobs/ReadCheck.h"

#include "jobs/HexText.h"

namespace drelvan {

namespace {

// What makes a port read back one value whatever the chip holds.
std::string NoMiso(const char* wire) { return std::string("MISO not wired to ") + wire; }
const std::string NoChip = "no chip on the port";
const std::string NoCrystal = "a chip whose crystal is not running";

}  // namespace

std::optional<std::uint8_t> OneValue(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  for (const std::uint8_t byte : bytes) {
    if (byte != bytes.front()) return std::nullopt;
  }
  return bytes.front();
}

std::string VerifiedText(std::size_t count) { return "verified " + std::to_string(count) + " bytes"; }

std::string OneValueWarning(std::uint8_t value, std::size_t count, const char* misoWire) {
  const std::string text = "warning: all " + std::to_string(count) + " bytes read back as " + ByteToHex(value) + ": ";
  if (value == 0xFF) {
    return text + "a blank chip reads so, and so do " + NoMiso(misoWire) + ", " + NoChip + ", or " + NoCrystal;
  }
  return text + "likely " + NoMiso(misoWire) + ", " + NoChip + ", or " + NoCrystal;
}

std::string VerifyFailureText(const VerifyResult& result) {
  std::string text = std::to_string(result.mismatches) + " of " + std::to_string(result.compared) +
                     " bytes differ from the file (address: chip, file)";
  for (const Mismatch& mismatch : result.first) {
    text += "\n  " + AddressToHex(mismatch.address) + ": " + ByteToHex(mismatch.chip) + ", " + ByteToHex(mismatch.file);
  }
  if (result.mismatches > result.first.size()) {
    text += "\n  and " + std::to_string(result.mismatches - result.first.size()) + " more";
  }
  // One byte that differs is that byte, whatever the rest read back as; many that differ while
  // the chip answers one value everywhere point at the wiring rather than the chip.
  if (result.oneValue && result.mismatches > 1) {
    text += "\nthe chip read back " + ByteToHex(*result.oneValue) + " at all " + std::to_string(result.compared) +
            " addresses: likely " + NoMiso(result.misoWire) + ", " + NoChip + ", ";
    text += *result.oneValue == 0xFF ? NoCrystal + ", or a chip that is blank there" : "or " + NoCrystal;
  }
  return text;
}

}  // namespace drelvan
