/*
 * Cuts a memory image into slices and formats each as one record, adding up the checksum as the
 * text grows. An empty image gives the end-of-file record alone.
 */
#include "jobs/IntelHexWriter.h"

#include <algorithm>

#include "jobs/HexText.h"

namespace drelvan {

namespace {

constexpr std::size_t BytesPerRecord = 16;

// The address must fit in 16 bits, since the cast drops higher ones. One byte FF at address 0 sums
// to 0x100, so its checksum is 00 and the line reads :01000000FF00.
std::string DataRecordText(std::size_t address, const std::uint8_t* data, std::size_t count) {
  const auto at = static_cast<std::uint16_t>(address);
  unsigned sum = static_cast<unsigned>(count) + (at >> 8) + (at & 0xFF);  // record type 00
  std::string line = ":" + ByteToHex(static_cast<int>(count)) + AddressToHex(at) + "00";
  for (std::size_t i = 0; i < count; ++i) {
    line += ByteToHex(data[i]);
    sum += data[i];
  }
  return line + ByteToHex(static_cast<int>((0x100 - (sum & 0xFF)) & 0xFF)) + "\r\n";
}

}  // namespace

std::string IntelHexText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::size_t address = 0; address < bytes.size(); address += BytesPerRecord) {
    text += DataRecordText(address, bytes.data() + address, std::min(BytesPerRecord, bytes.size() - address));
  }
  return text + ":00000001FF\r\n";
}

}  // namespace drelvan
