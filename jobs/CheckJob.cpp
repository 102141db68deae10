#include "jobs/CheckJob.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/ChipTable.h"
#include "base/DrelvanError.h"
#include "jobs/HexText.h"
#include "jobs/LinkSession.h"
#include "protocol/MemoryInstructions.h"

namespace drelvan {

namespace {

// The same byte read this often before anything is written: a running target's answers change.
constexpr int SameByteReads = 4;
// The longest a probe's write cycle is watched when it still reads busy.
constexpr double LongestWatchMs = 100;
// Code bytes read from 0000 up, for what the chip holds.
constexpr std::uint16_t CodeSample = 8;

bool Resting(std::uint8_t byte) { return byte == 0xFF || byte == 0x00; }
bool TopBitDiffers(std::uint8_t a, std::uint8_t b) { return ((a ^ b) & 0x80) != 0; }
std::uint8_t Complement(std::uint8_t byte) { return static_cast<std::uint8_t>(byte ^ 0xFF); }

std::string ChipName(const ChipDescription& chip) {
  std::string name = std::string("AT") + chip.name;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

class Check {
 public:
  Check(ProgrammerLink& link, const CheckSettings& settings, const std::function<void(const std::string&)>& say)
      : link_(link), settings_(settings), say_(say), chip_(link.Chip()) {}

  CheckResult Run() {
    // The check reads the chip's answers itself and says what they mean: the entry's own check
    // of the chip named would stop it at the first wrong answer, with no diagnosis.
    LinkSession session(link_, ReleaseOrder::Program, ChipCheck::None);
    Say(link_.Name() + " opened; the chip's MISO " +
        (link_.Abilities().readsMiso ? std::string("is read on ") + settings_.input.wire : std::string("is not wired")));
    session.Enter(Entry::Program);
    session.CheckConnection();
    Say("programming mode entered: RST high, then Programming Enable, the " + ChipName(chip_) + "'s way in");
    CheckResult result;
    if (!link_.Abilities().readsMiso) {
      SayAll(ThreeWireLines());
      result.verdict = "not proven: without MISO nothing comes back";
    } else if (chip_.enableAnswer) {
      result = EnableAndSignature();
    } else if (chip_.eepromSize > 0) {
      result = ReadThenProbe(Memory::Data, chip_.LastEepromAddress(), "EEPROM byte");
    } else {
      result = ReadThenProbe(Memory::Code, chip_.LastCodeAddress(), "code byte");
    }
    if (boardGaveUp_) {
      // Said already, in the check's words; the board's own account follows.
      try {
        session.Finish();
      } catch (const DrelvanError& error) {
        Say(std::string("the board's account: ") + error.what());
      }
    } else {
      session.Finish();
    }
    Say(result.verdict);
    return result;
  }

 private:
  void Say(const std::string& line) { say_(line); }
  void SayAll(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Say(line);
  }

  std::vector<std::uint8_t> Read(const std::vector<Instruction>& reads) {
    for (const Instruction& read : reads) link_.QueueRead(read);
    std::vector<std::uint8_t> answers = link_.TakeAnswers(ProgrammerLink::Answers::All);
    link_.CheckConnection();
    answers.resize(reads.size(), 0);
    return answers;
  }
  std::uint8_t ReadOne(Memory memory, std::uint16_t address) {
    return Read({ReadInstruction(chip_, memory, address)})[0];
  }

  // The lines for answers that read one resting value everywhere.
  CheckResult NothingAnswers(std::uint8_t value, bool blankReadsSo) {
    SayAll(value == 0xFF ? AllFfCauses(settings_.input, blankReadsSo, ChipName(chip_)) : AllZeroCauses(settings_.input));
    return {false, false, "not proven: every answer read " + ByteToHex(value)};
  }
  CheckResult Changing() {
    SayAll(ChangingAnswersCauses());
    return {false, false, "not proven: the answers change from read to read"};
  }

  // S51/S52: Programming Enable's 69 and the signature, nothing written.
  CheckResult EnableAndSignature() {
    const std::optional<std::uint8_t> answer = link_.EnableAnswer();
    const ChipSignature& signature = *chip_.signature;
    std::vector<Instruction> reads;
    for (const std::uint16_t address : signature.addresses) reads.push_back(ReadSignature(chip_, address));
    for (int again = 1; again < SameByteReads; ++again) reads.push_back(ReadSignature(chip_, signature.addresses[0]));
    const std::vector<std::uint8_t> read = Read(reads);
    const std::vector<std::uint8_t> bytes(read.begin(), read.begin() + 3);
    if (answer) {
      Say("Programming Enable answered " + ByteToHex(*answer) + (*answer == *chip_.enableAnswer ? ": the chip is in programming mode" : " instead of " + ByteToHex(*chip_.enableAnswer)));
    } else {
      Say("this programmer does not report Programming Enable's answer");
    }
    Say("signature read: " + BytesText(bytes) + " (the maker's byte " + std::to_string(SameByteReads) + " times: " +
        BytesText({read[0], read[3], read[4], read[5]}) + ")");
    if (std::any_of(read.begin() + 3, read.end(), [&](std::uint8_t byte) { return byte != read[0]; })) return Changing();
    const bool enabled = answer == chip_.enableAnswer;
    const ChipDescription* named = nullptr;
    for (const ChipDescription* known : ChipTable) {
      if (known->signature && std::equal(bytes.begin(), bytes.end(), known->signature->bytes.begin())) named = known;
    }
    if (named || enabled) {
      if (named == &chip_) {
        Say("signature " + BytesText(bytes) + ": an " + ChipName(chip_));
      } else if (named) {
        Say("signature " + BytesText(bytes) + ": an " + ChipName(*named) + ", not the " + ChipName(chip_) +
            " this run is for: give --chip " + named->name);
      } else {
        Say("no signature, though the chip answered: an " + ChipName(chip_) + " whose lock bits (modes 3 and 4) hide it");
      }
      return {true, false, "the loop is proven: power, crystal, reset, SCK, MOSI and MISO work"};
    }
    const std::uint8_t inverted = Complement(*chip_.enableAnswer);
    if (answer == inverted || (bytes[0] == Complement(signature.bytes[0]) && bytes[1] == Complement(signature.bytes[1]))) {
      const std::string enable = answer == inverted ? ByteToHex(inverted) + " is " + ByteToHex(*chip_.enableAnswer) +
                                                          " complemented, and " : "";
      Say("MISO is inverted: " + enable + "the signature reads complemented (" + BytesText(bytes) + " for " +
          BytesText({signature.bytes.begin(), signature.bytes.end()}) + "): an inverting stage in MISO's path");
      if (!settings_.inversionFix.empty()) Say(settings_.inversionFix);
      return {false, true, "not proven: MISO is inverted"};
    }
    const std::uint8_t heard = answer.value_or(bytes[0]);
    if (Resting(heard) && std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t byte) { return byte == heard; })) {
      return NothingAnswers(heard, false);
    }
    Say("the answers are neither the chip's nor a resting level: another chip, or noise on MISO");
    return {false, false, "not proven: the chip's answers are not the " + ChipName(chip_) + "'s"};
  }

  struct Watched {
    std::vector<std::uint8_t> polls;  // DATA polling's answers, in order
    std::uint8_t readBack = 0;        // after the cycle
    bool turned = false;              // the top bit read turned over, then back
    bool boardGaveUp = false;         // a board that polls itself never read the top bit written
    double lookMs = 0;                // what one look took
  };

  // One write of the byte, its cycle watched where the link lets it be, and the byte read back.
  Watched WriteAndWatch(Memory memory, std::uint16_t address, std::uint8_t value) {
    Watched watched;
    if (!settings_.watchesPolls) {
      link_.Write(memory, address, value, WriteWait{.poll = true});
      link_.Deliver();
      if (link_.Failed()) {
        watched.boardGaveUp = true;
        return watched;
      }
      watched.readBack = ReadOne(memory, address);
      return watched;
    }
    link_.Send(WriteInstruction(chip_, memory, address, value));
    const double start = link_.NowMs();
    // Past the chip's limit and the grace after it no cycle is still running.
    const double limitMs = chip_.pollLimitMs + PollGraceMs;
    bool busy = false;
    while (true) {
      const std::uint8_t answer = ReadOne(memory, address);
      watched.polls.push_back(answer);
      if (TopBitDiffers(answer, value)) {
        busy = true;
      } else if (busy) {
        watched.turned = true;
        break;
      }
      // Still busy at the limit: reset let go now would leave the byte undefined, so a slow
      // chip is waited for up to the longest any chip's erase takes here.
      const double elapsed = link_.NowMs() - start;
      if (elapsed >= limitMs && (!TopBitDiffers(answer, value) || elapsed >= LongestWatchMs)) break;
    }
    watched.lookMs = (link_.NowMs() - start) / static_cast<double>(watched.polls.size());
    watched.readBack = ReadOne(memory, address);
    return watched;
  }

  std::string PollsText(const Watched& watched) const {
    constexpr std::size_t shown = 6;
    std::vector<std::uint8_t> first(watched.polls.begin(),
                                    watched.polls.begin() + static_cast<std::ptrdiff_t>(std::min(shown, watched.polls.size())));
    std::string text = BytesText(first);
    if (watched.polls.size() > shown) text += " ... (" + std::to_string(watched.polls.size()) + " looks)";
    return text;
  }

  CheckResult ReadThenProbe(Memory memory, std::uint16_t address, const std::string& kind) {
    const std::string what = kind + " " + AddressToHex(address);
    // The byte's reads before and after the code's: a running target's pin may stand still for
    // a few reads in a row on a fast link, not over the whole stretch.
    const std::size_t before = SameByteReads / 2;
    std::vector<Instruction> reads(before, ReadInstruction(chip_, memory, address));
    for (std::uint16_t at = 0; at < CodeSample; ++at) reads.push_back(ReadInstruction(chip_, Memory::Code, at));
    reads.insert(reads.end(), SameByteReads - before, ReadInstruction(chip_, memory, address));
    const std::vector<std::uint8_t> answers = Read(reads);
    std::vector<std::uint8_t> same(answers.begin(), answers.begin() + static_cast<std::ptrdiff_t>(before));
    same.insert(same.end(), answers.end() - static_cast<std::ptrdiff_t>(SameByteReads - before), answers.end());
    const std::vector<std::uint8_t> code(answers.begin() + static_cast<std::ptrdiff_t>(before),
                                         answers.end() - static_cast<std::ptrdiff_t>(SameByteReads - before));
    // The byte's four answers, then the code's, as the rest of the check takes them.
    std::vector<std::uint8_t> read = same;
    read.insert(read.end(), code.begin(), code.end());
    Say(what + " read " + std::to_string(SameByteReads) + " times: " + BytesText(same));
    Say("code 0000-" + AddressToHex(CodeSample - 1) + " read: " + BytesText(code));
    if (std::any_of(same.begin(), same.end(), [&](std::uint8_t byte) { return byte != same[0]; })) return Changing();
    const std::uint8_t held = same[0];
    if (memory == Memory::Code && !settings_.yes) return ReadOnly(read, what);
    // Every answer one resting level: a blank chip reads so, and so does an input with nothing
    // on it, which tells nothing of what the byte holds. A write then could change it; only
    // --yes takes that risk.
    const bool one = std::all_of(read.begin(), read.end(), [&](std::uint8_t byte) { return byte == read[0]; });
    if (one && Resting(held) && !settings_.yes) {
      CheckResult result = NothingAnswers(held, held == 0xFF);
      Say(ProbeOnYesText(what, held));
      return result;
    }
    return Probe(memory, address, what, held);
  }

  // The AT89S53 without --yes: what reading alone shows.
  CheckResult ReadOnly(const std::vector<std::uint8_t>& read, const std::string& what) {
    const std::string probe = "check --yes rewrites " + what + " with the value it holds, at the cost of one of its " +
                              "1,000 write cycles, and proves the loop";
    const bool one = std::all_of(read.begin(), read.end(), [&](std::uint8_t byte) { return byte == read[0]; });
    if (one && Resting(read[0])) {
      CheckResult result = NothingAnswers(read[0], read[0] == 0xFF);
      Say(probe);
      return result;
    }
    Say("the chip answers with data: power, crystal, reset, SCK and MOSI work and MISO carries its answers, but");
    Say("  whether MISO is inverted only a write shows; " + probe);
    return {false, false, "not proven by reading alone"};
  }

  CheckResult Probe(Memory memory, std::uint16_t address, const std::string& what, std::uint8_t held) {
    // An open CTS reads 00 whatever the chip holds; FF is what an erased byte holds, so FF is
    // the write that harms nothing in either case.
    const std::uint8_t written = held == 0x00 ? 0xFF : held;
    if (written == held) {
      Say("writing " + what + " with " + ByteToHex(held) + ", the value it holds, and watching DATA polling");
    } else {
      Say(what + " reads 00, as a serial port's open CTS does too: writing FF first, an erased byte's value, and 00 back once the "
          "loop is proven");
    }
    const Watched watched = WriteAndWatch(memory, address, written);
    if (watched.boardGaveUp) {
      boardGaveUp_ = true;
      Say("the board polled the write and never read back the top bit written: nothing answers on MISO, or it is inverted");
      SayAll(AllZeroCauses(settings_.input));
      return {false, false, "not proven: the write's end was never seen"};
    }
    if (settings_.watchesPolls) {
      Say("DATA polling during the write cycle read " + PollsText(watched) +
          (watched.turned ? ": the top bit turned over and back" : ": the top bit never turned over and back"));
    }
    const std::uint8_t back = watched.readBack;
    Say("after the cycle " + what + " reads " + ByteToHex(back));
    std::vector<std::uint8_t> seen = watched.polls;
    seen.push_back(back);
    const bool moved = std::any_of(seen.begin(), seen.end(), [&](std::uint8_t byte) { return byte != held; });
    const bool sound = back == written && (watched.turned || moved || !Resting(held));
    const bool inverted = back == Complement(written) && moved;
    if (sound || inverted) {
      const std::uint8_t truth = sound ? held : Complement(held);
      if (inverted) {
        Say("MISO is inverted: " + ByteToHex(written) + " was written and read back as " + ByteToHex(back) +
            ", its complement: an inverting stage (a level shifter, a transistor stage, an RS-232 driver) in MISO's path");
        if (!settings_.inversionFix.empty()) Say(settings_.inversionFix);
      }
      if (truth != written && !Restore(memory, address, what, truth, inverted)) {
        return {false, inverted, "not proven: " + what + " may not hold its old value " + ByteToHex(truth)};
      }
      if (inverted) return {false, true, "not proven: MISO is inverted; " + what + " holds its old value"};
      return {true, false, "the loop is proven: power, crystal, reset, SCK, MOSI and MISO work"};
    }
    CheckResult result;
    if (Resting(held) && std::all_of(seen.begin(), seen.end(), [&](std::uint8_t byte) { return byte == held; })) {
      if (settings_.watchesPolls && watched.lookMs > 1) {
        Say("(each look took " + std::to_string(static_cast<int>(watched.lookMs)) +
            " ms: a port this slow may look only after a cycle of under 2.5 ms has ended)");
      }
      if (!settings_.watchesPolls) {
        Say("the board polls each write itself and does not say whether the top bit turned over, so a byte that");
        Say("  reads " + ByteToHex(held) + " proves nothing");
      }
      result = NothingAnswers(held, held == 0xFF && !settings_.watchesPolls);
      if (!settings_.watchesPolls && held == 0x00) {
        Say("  or MISO inverted on a blank chip: without the poll's answers the two read alike");
      }
    } else {
      if (back == (written ^ 0x80)) {
        Say("the write cycle was still running " + std::to_string(static_cast<int>(LongestWatchMs)) +
            " ms after the write: a chip far slower than its datasheet, or a write that does not end");
      } else {
        Say(ByteToHex(written) + " was written and read back as " + ByteToHex(back) +
            ": neither the value nor its complement, a chip that does not take the write, or noise on MISO");
      }
      result = {false, false, "not proven: the byte read back is not the one written"};
    }
    // With MISO open the chip does carry out the write, and nothing can tell what the byte held.
    const bool misoOpenReadsSo = held == 0xFF ? settings_.input.openReadsHigh : !settings_.input.openReadsHigh;
    if (Resting(held) && misoOpenReadsSo) {
      Say("if MISO is the fault, the chip did take the write: " + what + " now holds FF, whatever it held");
    }
    return result;
  }

  bool Restore(Memory memory, std::uint16_t address, const std::string& what, std::uint8_t truth, bool inverted) {
    Say("writing " + what + "'s true value " + ByteToHex(truth) + " back");
    const Watched watched = WriteAndWatch(memory, address, truth);
    const std::uint8_t expected = inverted ? Complement(truth) : truth;
    if (watched.boardGaveUp || watched.readBack != expected) {
      Say(what + " reads " + ByteToHex(watched.readBack) + " after it, not " + ByteToHex(expected));
      return false;
    }
    Say(what + " holds " + ByteToHex(truth) + " again, as before the check");
    return true;
  }

  ProgrammerLink& link_;
  const CheckSettings& settings_;
  const std::function<void(const std::string&)>& say_;
  const ChipDescription& chip_;
  bool boardGaveUp_ = false;  // the link failed with the board's own poll
};

}  // namespace

CheckResult RunCheckJob(ProgrammerLink& link, const CheckSettings& settings,
                        const std::function<void(const std::string&)>& say) {
  return Check(link, settings, say).Run();
}

}  // namespace drelvan
