#pragma once

#include "jobs/IdentifyChip.h"
#include "protocol/ProgrammerLink.h"

namespace drelvan {

// Finds out which chip is on the end, on a link made for a chip whose Programming Enable
// answers and which has a signature (the AT89S52's description: its entry holds SCK low before
// RST rises, which every chip of the family takes). Each chip counts its instruction bytes from
// RST's rise, so each probe has a reset of its own: first Programming Enable alone, its fourth
// byte read; then, only where that answered 69, Programming Enable again and the signature. An
// AT89S8252 or AT89S53 takes the probe's fourth byte, 00, as the start of an instruction that
// none of theirs begins with, and reset drops before anything follows it. Nothing is written.
// Throws DrelvanError as the jobs do, and for a link that does not read MISO or does not give the
// enable's answer, before anything moves.
ChipIdentity RunIdentifyJob(ProgrammerLink& probe);

}  // namespace drelvan
