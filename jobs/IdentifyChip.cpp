#include "jobs/IdentifyChip.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/DrelvanError.h"
#include "jobs/HexText.h"
#include "jobs/IdentifyText.h"
#include "jobs/LinkSession.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

namespace {

bool SameChip(const ChipDescription& a, const ChipDescription& b) { return std::string_view(a.name) == b.name; }

bool KnownMaker(std::uint8_t maker) {
  for (const ChipDescription* chip : ChipTable) {
    if (chip->signature && chip->signature->bytes[0] == maker) return true;
  }
  return false;
}

bool KnownDevice(std::uint8_t device) {
  for (const ChipDescription* chip : ChipTable) {
    if (chip->signature && chip->signature->bytes[1] == device) return true;
  }
  return false;
}

}  // namespace

const ChipDescription* ChipOfSignature(std::uint8_t maker, std::uint8_t device) {
  for (const ChipDescription* chip : ChipTable) {
    if (chip->signature && chip->signature->bytes[0] == maker && chip->signature->bytes[1] == device) return chip;
  }
  return nullptr;
}

SignatureReading ReadChipSignature(ProgrammerLink& link) {
  const ChipDescription& chip = link.Chip();
  if (!chip.signature) throw DrelvanError(std::string("the ") + chip.name + " has no signature to read in serial mode");
  RequireMiso(link);
  const ChipSignature& signature = *chip.signature;
  SignatureReading reading;
  reading.enableAnswer = link.EnableAnswer();
  link.CheckConnection();
  // A chip that did not answer gets nothing more: an AT89S8252 or AT89S53 would take the
  // signature reads' bytes for instructions of its own.
  if (reading.enableAnswer && !EnableAnswerProvesChip(chip, *reading.enableAnswer)) return reading;
  for (const std::uint16_t address : signature.addresses) link.QueueRead(ReadSignature(chip, address));
  std::vector<std::uint8_t> answers = link.TakeAnswers(ProgrammerLink::Answers::All);
  link.CheckConnection();
  if (answers.size() != signature.bytes.size()) {
    throw DrelvanError(link.Name() + ": the programmer gave " + std::to_string(answers.size()) + " of the " +
                       std::to_string(signature.bytes.size()) + " signature bytes read");
  }
  for (std::size_t at = 0; at < reading.bytes.size(); ++at) reading.bytes[at] = answers[at];
  // The older revisions index the signature bytes differently; the maker's byte reads the same.
  if (!KnownDevice(reading.bytes[1])) {
    link.QueueRead(ReadSignature(chip, signature.olderDeviceAddress));
    answers = link.TakeAnswers(ProgrammerLink::Answers::All);
    link.CheckConnection();
    if (answers.size() == 1) reading.olderDevice = answers.front();
  }
  return reading;
}

ChipIdentity IdentityOf(const SignatureReading& reading, bool answered) {
  ChipIdentity identity;
  identity.reading = reading;
  if (!answered) return identity;
  const std::uint8_t maker = reading.bytes[0];
  if (!KnownMaker(maker)) {
    identity.kind = ChipIdentity::Kind::NoSignature;
    return identity;
  }
  identity.chip = ChipOfSignature(maker, identity.Device());
  identity.kind = identity.chip ? ChipIdentity::Kind::Known : ChipIdentity::Kind::OtherSignature;
  return identity;
}

void CheckChipIsTheOneNamed(ProgrammerLink& link, Entry entry) {
  const ChipDescription& chip = link.Chip();
  if (!chip.signature || !link.Abilities().readsMiso) return;
  const SignatureReading reading = ReadChipSignature(link);
  // A link that does not give the enable's answer leaves the signature to decide.
  const bool answered = !reading.enableAnswer || EnableAnswerProvesChip(chip, *reading.enableAnswer);
  const ChipIdentity identity = IdentityOf(reading, answered);
  const std::string title = ChipTitleText(chip);
  const std::string untouched = ": nothing was written or erased";
  switch (identity.kind) {
    case ChipIdentity::Kind::Known:
      if (SameChip(*identity.chip, chip)) return;
      throw DrelvanError("the chip answers as an " + ChipTitleText(*identity.chip) + ", not an " + title + untouched);
    case ChipIdentity::Kind::NoAnswer:
      throw DrelvanError("the chip does not answer as an " + title + ": Programming Enable's last byte read " +
                         ByteToHex(*reading.enableAnswer) + ", not " + ByteToHex(*chip.enableAnswer) + " (" +
                         NoSignatureText + ")" + untouched);
    case ChipIdentity::Kind::NoSignature:
      // Only the erase clears the lock bits that may hide it.
      if (entry == Entry::Erase) return;
      throw DrelvanError("the chip answers Programming Enable as an " + title + " does but gives no signature (" +
                         SignatureText(reading.bytes) + "): lock mode 3 or 4 may hide it, and only a chip erase "
                         "clears the lock bits" + untouched);
    case ChipIdentity::Kind::OtherSignature: break;
  }
  std::array<std::uint8_t, 3> seen = reading.bytes;
  seen[1] = identity.Device();
  throw DrelvanError("the chip's signature is " + SignatureText(seen) + ", not the " + title + "'s " +
                     SignatureText(chip.signature->bytes) + untouched);
}

}  // namespace drelvan
