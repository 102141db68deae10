#include "jobs/IdentifyJob.h"

#include <optional>
#include <string>

#include "base/DrelvanError.h"
#include "jobs/FlashEntry.h"
#include "jobs/LinkSession.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

namespace {

constexpr const char* Interrupted = "interrupted before the chip was identified";

}  // namespace

ChipIdentity RunIdentifyJob(ProgrammerLink& probe) {
  const ChipDescription& chip = probe.Chip();
  if (!chip.enableAnswer || !chip.signature) {
    throw DrelvanError(std::string("the ") + chip.name + "'s Programming Enable answers nothing: no probe for identify");
  }
  RequireMiso(probe);

  std::optional<std::uint8_t> answer;
  {
    LinkSession session(probe, ReleaseOrder::Program, ChipCheck::None);
    EnterProgramming(session, Entry::Program, Interrupted);
    answer = probe.EnableAnswer();
    session.Finish();
  }
  if (!answer) {
    throw DrelvanError(probe.Name() + ": this programmer does not give Programming Enable's answer, which identify needs");
  }
  if (!EnableAnswerProvesChip(chip, *answer)) {
    SignatureReading reading;
    reading.enableAnswer = answer;
    return IdentityOf(reading, false);
  }

  LinkSession session(probe, ReleaseOrder::Program, ChipCheck::None);
  EnterProgramming(session, Entry::Program, Interrupted);
  const SignatureReading reading = ReadChipSignature(probe);
  session.Finish();
  // A chip that answered the first probe and not this one is gone, or was never sure.
  return IdentityOf(reading, reading.enableAnswer && EnableAnswerProvesChip(chip, *reading.enableAnswer));
}

}  // namespace drelvan
