/*
 * Words an interrupted job's progress; lastAddress is ignored while written is 0, so callers may
 * then pass any value.
 */
#include "jobs/InterruptedText.h"

#include "jobs/HexText.h"

namespace drelvan {

std::string InterruptedAfterBytes(std::size_t written, std::size_t total, std::uint16_t lastAddress) {
  std::string text = "interrupted after " + std::to_string(written) + " of " + std::to_string(total) + " bytes";
  if (written != 0) text += "; the last written was at " + AddressToHex(lastAddress);
  return text;
}

}  // namespace drelvan
