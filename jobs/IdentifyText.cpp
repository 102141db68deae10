#include "jobs/IdentifyText.h"

#include <cstdio>

#include "jobs/HexText.h"

namespace drelvan {

namespace {

// The chips whose Programming Enable answers, as a text names them: "AT89S51 or AT89S52".
std::string AnsweringChips() {
  std::vector<std::string> titles;
  for (const ChipDescription* chip : ChipTable) {
    if (chip->enableAnswer) titles.push_back(ChipTitleText(*chip));
  }
  std::string text;
  for (std::size_t at = 0; at < titles.size(); ++at) {
    text += (at == 0 ? "" : at + 1 == titles.size() ? " or " : ", ") + titles[at];
  }
  return text;
}

std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Kilobytes(std::size_t bytes) { return std::to_string(bytes / 1024) + " KB"; }

}  // namespace

std::string ChipTitleText(const ChipDescription& chip) {
  std::string title = "AT";
  for (const char* at = chip.name; *at != '\0'; ++at) {
    title += *at >= 'a' && *at <= 'z' ? static_cast<char>(*at - 'a' + 'A') : *at;
  }
  return title;
}

std::string SignatureText(const std::array<std::uint8_t, 3>& bytes) {
  return ByteToHex(bytes[0]) + " " + ByteToHex(bytes[1]) + " " + ByteToHex(bytes[2]);
}

std::string ChipLimitsText(const ChipDescription& chip) {
  std::string text = ChipTitleText(chip) + ": " + Kilobytes(chip.codeSize) + " code (0000-" +
                     AddressToHex(chip.LastCodeAddress()) + "), ";
  text += chip.eepromSize > 0 ? Kilobytes(chip.eepromSize) + " EEPROM" : std::string("no EEPROM");
  text += ", crystal " + Figure(chip.lowestCrystalMhz) + "-" + Figure(chip.highestCrystalMhz) + " MHz";
  if (chip.pageSize > 0) text += ", pages of " + std::to_string(chip.pageSize) + " bytes";
  text += chip.byteWriteErasesItself ? ", rewrites a byte without an erase" : ", erase before reprogramming";
  text += chip.signature ? ", signature " + SignatureText(chip.signature->bytes) : std::string(", no serial signature");
  return text;
}

std::vector<std::string> IdentityLines(const ChipIdentity& identity) {
  const SignatureReading& reading = identity.reading;
  std::vector<std::string> lines;
  if (identity.kind == ChipIdentity::Kind::NoAnswer) {
    const std::uint8_t answer = reading.enableAnswer.value_or(0xFF);
    lines.push_back("Programming Enable: " + ByteToHex(answer) + " on MISO, not the 69 of an " + AnsweringChips());
    // 96 is 69 with every bit turned over: the answer, through a stage that inverts MISO.
    if (answer == static_cast<std::uint8_t>(~0x69)) {
      lines.push_back("96 is 69 with every bit turned over: MISO may pass an inverting stage; check says more");
    }
    lines.push_back(NoSignatureText);
    return lines;
  }
  lines.push_back("Programming Enable: 69, as an " + AnsweringChips() + " answers");
  std::string signature = "signature: " + SignatureText(reading.bytes);
  if (reading.olderDevice) {
    signature += ", device byte " + ByteToHex(*reading.olderDevice) + " where the older datasheets put it";
  }
  lines.push_back(signature);
  switch (identity.kind) {
    case ChipIdentity::Kind::Known:
      lines.push_back("the chip is an " + ChipTitleText(*identity.chip));
      lines.push_back(ChipLimitsText(*identity.chip));
      break;
    case ChipIdentity::Kind::NoSignature:
      lines.push_back("an " + AnsweringChips() + " that gives no signature: it may be locked (lock mode 3 or 4 "
                      "hides the signature); a chip erase clears the lock bits");
      break;
    case ChipIdentity::Kind::OtherSignature:
      lines.push_back("an " + AnsweringChips() + " answers so, but no chip known here has the device byte " +
                      ByteToHex(identity.Device()));
      break;
    case ChipIdentity::Kind::NoAnswer: break;
  }
  return lines;
}

}  // namespace drelvan
