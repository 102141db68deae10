#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "base/ChipDescription.h"
#include "base/ChipTable.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// What a chip in programming mode tells of itself: Programming Enable's answer and the serial
// signature, on a link made for a chip that has both (the AT89S51/52). The S8252 and S53 tell
// nothing, so an answer without 69 cannot tell them apart, nor from no chip at all.

struct SignatureReading {
  // Programming Enable's last byte on MISO; none where the link does not give it.
  std::optional<std::uint8_t> enableAnswer;
  // Maker, device and third byte at the description's addresses.
  std::array<std::uint8_t, 3> bytes{};
  // The device byte at the older revision's address, read when the first answered no known one.
  std::optional<std::uint8_t> olderDevice;
};

// In a session that has entered: takes Programming Enable's answer and, unless it is not the
// chip's, reads the signature bytes, with the older revision's device address as fallback. The
// link's chip must have a signature, and the link must read MISO.
SignatureReading ReadChipSignature(ProgrammerLink& link);

// What the reading says.
struct ChipIdentity {
  enum class Kind {
    NoAnswer,       // no 69: an AT89S8252 or AT89S53, or no chip answering
    Known,          // 69 and a known signature: chip
    NoSignature,    // 69 and no maker byte: an AT89S51/52 whose signature a lock mode may hide
    OtherSignature  // 69 and the maker's byte, but a device this program does not know
  };
  Kind kind = Kind::NoAnswer;
  const ChipDescription* chip = nullptr;  // Known: the chip whose signature it is
  SignatureReading reading;
  // The device byte that decided: the one at the description's address, or the older one's.
  std::uint8_t Device() const { return reading.olderDevice.value_or(reading.bytes[1]); }
};

// The chip of the table whose serial signature has this maker and device byte; none otherwise.
const ChipDescription* ChipOfSignature(std::uint8_t maker, std::uint8_t device);

// A reading taken as the probe's: answered is whether the enable proved a chip that answers.
ChipIdentity IdentityOf(const SignatureReading& reading, bool answered);

// Right after Programming Enable, on a link made for a chip with a signature and with MISO read:
// throws DrelvanError when the chip is not the one the link was made for ("the chip answers as
// an AT89S52, not an AT89S51"), before anything is written, erased or read. A chip that answers
// 69 but gives no signature may be locked: only the erase (Entry::Erase), which unlocks it, goes
// on. On every other chip, or without MISO, nothing is sent and nothing checked.
void CheckChipIsTheOneNamed(ProgrammerLink& link, Entry entry);

}  // namespace drelvan
