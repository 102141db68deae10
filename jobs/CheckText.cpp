#include "jobs/CheckText.h"

#include "jobs/HexText.h"

namespace drelvan {

namespace {

std::vector<std::string> Numbered(const std::string& head, const std::vector<std::string>& causes) {
  std::vector<std::string> lines{head};
  for (std::size_t i = 0; i < causes.size(); ++i) lines.push_back("  " + std::to_string(i + 1) + ". " + causes[i]);
  return lines;
}

}  // namespace

std::vector<std::string> AllFfCauses(const MisoInput& input, bool blankReadsSo, const std::string& chipName) {
  std::vector<std::string> causes{
      "the crystal not running (no crystal, or its capacitors missing or wrong): the chip decodes nothing",
      "RST not reaching the chip (open, or the wrong way round): it runs its own program",
  };
  if (input.openReadsHigh) {
    causes.push_back(std::string("MISO not connected to ") + input.wire + ": the input's pull-up reads FF");
  }
  causes.push_back("SCK or MOSI open: the pin's pull-up holds it high");
  causes.push_back("SCK and MOSI swapped: the chip clocks on the data line");
  causes.push_back("a chip other than the " + chipName + " this run is for: name it with --chip");
  std::string head = "every answer read FF, as from no chip answering; look at, most likely first:";
  if (blankReadsSo) head = "every answer read FF: a blank chip reads so, and so does no chip answering; look at, most likely first:";
  return Numbered(head, causes);
}

std::vector<std::string> AllZeroCauses(const MisoInput& input) {
  std::vector<std::string> causes;
  if (!input.openReadsHigh) {
    causes.push_back(std::string("MISO not reaching ") + input.wire +
                     ": an RS-232 receiver reads an open input as not asserted");
  }
  causes.push_back("no supply on the chip: an unpowered pin holds MISO low");
  causes.push_back("a blank chip read through an inverting stage in MISO's path: its FF reads 00");
  return Numbered("every answer read 00, as from no chip answering; look at, most likely first:", causes);
}

std::string ProbeOnYesText(const std::string& what, std::uint8_t value) {
  const std::string write = value == 0xFF ? "rewrites " + what + " with FF, which a blank chip holds there already,"
                                          : "writes FF into " + what + ", and 00 back once the loop is proven,";
  return "check --yes " + write + " and watches DATA polling to tell these apart; if MISO is the fault, the byte then "
         "holds FF, whatever it held";
}

std::vector<std::string> ChangingAnswersCauses() {
  return {"the answers change from read to read of the same byte: the chip is not in programming mode and its own",
          "  program drives P1.6 (RST the wrong way round, open, or held by the board's reset circuit), or MISO picks",
          "  up noise (a long or open wire); nothing was written"};
}

std::vector<std::string> ThreeWireLines() {
  return {"three-wire layout (no --miso cts): nothing comes back from the chip, so check cannot tell whether a chip",
          "  is there, powered and clocked, nor whether RST, SCK and MOSI reach it; the lines moved as they should",
          "the fourth wire, the chip's MISO to CTS with --miso cts, lets check read the chip's answers and prove",
          "  the whole loop"};
}

std::string BytesText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) text += (text.empty() ? "" : " ") + ByteToHex(byte);
  return text;
}

}  // namespace drelvan
