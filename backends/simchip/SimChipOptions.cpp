#include "backends/simchip/SimChipOptions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backends/BackendRegistry.h"
#include "base/ChipDescription.h"
#include "base/ChipTable.h"
#include "sim/ChipTitle.h"

namespace drelvan {

namespace {

// "0013", as the listing writes an address.
std::string AddressText(unsigned address) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", address & 0xFFFFu);
  return text;
}

bool IsStuck(const std::string& value) { return value.rfind("stuck:", 0) == 0; }

// Faults of the chip and its wires, which ftdi-sim has too; the others are sim's port's.
bool IsChipFault(const std::string& value) { return IsStuck(value) || IsWiringFault(value); }

// Hex digits alone, as the listing writes an address: strtoul would take " 13", "+13" and "0x13" too.
std::uint16_t ParseStuckAddress(const std::string& text) {
  const auto hexDigit = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  const bool digits = !text.empty() && text.size() <= 4 && std::all_of(text.begin(), text.end(), hexDigit);
  const unsigned long value = digits ? std::strtoul(text.c_str(), nullptr, 16) : 0x10000;
  const std::uint16_t last = At89s8252.LastCodeAddress();
  if (value > last) {
    throw BackendOptionError("--sim-fault stuck:ADDR takes a code address in hex (0000-" + AddressText(last) +
                             "), not '" + text + "'");
  }
  return static_cast<std::uint16_t>(value);
}

// One value of --sim-fault, which the check has let through.
void TakeFault(SimFaults& faults, const std::string& text) {
  SimFault& fault = faults.port;
  if (IsStuck(text)) {
    faults.stuck.push_back(ParseStuckAddress(text.substr(6)));
  } else if (text == "absent") {
    fault.kind = SimFault::Kind::Absent;
  } else if (text == "busy") {
    fault.kind = SimFault::Kind::Busy;
  } else if (text == "refuse") {
    fault.kind = SimFault::Kind::Refuse;
  } else if (text == "no-break") {
    fault.kind = SimFault::Kind::NoBreak;
  } else if (text == "fake-break") {
    fault.kind = SimFault::Kind::FakeBreak;
  } else if (const std::optional<WiringFault> wiring = WiringFaultNamed(text)) {
    if (faults.wiring != WiringFault::None) throw BackendOptionError("--sim-fault takes one wiring fault");
    faults.wiring = *wiring;
  } else if (text.rfind("unplug:", 0) == 0) {
    fault.kind = SimFault::Kind::Unplug;
    fault.afterCalls = ParseOptionCount("--sim-fault unplug:N", text.substr(7));
  } else {
    throw BackendOptionError("unknown --sim-fault '" + text +
                             "' (absent, busy, refuse, unplug:N, no-break, fake-break, stuck:ADDR, or a wiring fault: " +
                             WiringFaultWords() + ")");
  }
}

void CheckFault(const std::string& value, const std::vector<std::string>& before) {
  SimFaults faults;
  for (const std::string& earlier : before) TakeFault(faults, earlier);
  const std::vector<std::uint16_t> stuckBefore = faults.stuck;
  TakeFault(faults, value);
  if (IsStuck(value) && std::find(stuckBefore.begin(), stuckBefore.end(), faults.stuck.back()) != stuckBefore.end()) {
    throw BackendOptionError("--sim-fault stuck:" + AddressText(faults.stuck.back()) + " is given twice");
  }
}

// "89s8252, 89s51, 89s52 or 89s53".
std::string ChipNames() {
  std::string names;
  for (std::size_t at = 0; at < ChipTable.size(); ++at) {
    names += (at == 0 ? "" : at + 1 == ChipTable.size() ? " or " : ", ") + std::string(ChipTable[at]->name);
  }
  return names;
}

}  // namespace

const BackendOption& SimChipOption() {
  static const BackendOption option{
      .name = "--sim-chip",
      .value = "NAME",
      .help = "with sim or ftdi-sim: the chip on the simulated port, each as its\n"
              "own datasheet has it: " + ChipNames() + "; the chip\n"
              "the job is for unless given",
      .helpAfter = "--sim-crystal",
      .check =
          [](const std::string& value, const std::vector<std::string>&) {
            if (!FindChip(value)) throw BackendOptionError("--sim-chip takes " + ChipNames() + ", not '" + value + "'");
          },
      .refused = [](const std::vector<std::string>&) -> std::string {
        return "--sim-chip needs --port " + PortsTakingText("--sim-chip");
      },
  };
  return option;
}

const ChipDescription& SimulatedChip(const BackendOptionValues& options, const ChipDescription& jobChip) {
  const std::vector<std::string>& names = OptionValues(options, SimChipOption().name);
  if (names.empty()) return jobChip;
  const ChipDescription* chip = FindChip(names.back());
  if (!chip) throw BackendOptionError("--sim-chip takes " + ChipNames() + ", not '" + names.back() + "'");
  return *chip;
}

const BackendOption& SimFaultOption() {
  static const BackendOption option{
      .name = "--sim-fault",
      .value = "KIND",
      .help = "with --port sim: absent | busy | refuse | unplug:N (N line changes\n"
              "succeed, counted over the whole run) | no-break (an adapter that\n"
              "refuses breaks) | fake-break (a 196 ms break) | stuck:ADDR (a code\n"
              "byte, 1 to 4 hex digits as listed, whose writes do not take; the\n"
              "one option that may be given more than once, once for each ADDR);\n"
              "with --port ftdi-sim: absent | unplug:N (N transfers succeed) |\n"
              "stuck:ADDR;\n"
              "with either: a wiring fault, one of no-supply | no-crystal |\n"
              "open:RST | open:SCK | open:MOSI | open:MISO | swapped (SCK and\n"
              "MOSI) | inverted-miso | running (RST not reaching a chip whose\n"
              "program moves MISO), as docs/wiring.md's Troubleshooting says",
      .helpAfter = "--image-out",
      .check = &CheckFault,
      .refused =
          [](const std::vector<std::string>& values) -> std::string {
            // The stuck bytes are the chip's, which ftdi-sim has too; the port's faults are sim's.
            if (std::all_of(values.begin(), values.end(), IsStuck)) {
              return "--sim-fault stuck:ADDR needs --port " + PortsTakingText("--sim-fault");
            }
            if (std::all_of(values.begin(), values.end(), IsChipFault)) {
              return "--sim-fault's wiring faults need --port " + PortsTakingText("--sim-fault");
            }
            return "--sim-fault needs --port sim";
          },
      .addsUp = &IsStuck,
  };
  return option;
}

bool IsWiringFault(const std::string& value) { return WiringFaultNamed(value).has_value(); }

SimFaults ReadSimFaults(const BackendOptionValues& options) {
  SimFaults faults;
  for (const std::string& value : OptionValues(options, SimFaultOption().name)) TakeFault(faults, value);
  return faults;
}

void CheckStuckBytesFit(const SimFaults& faults, const ChipDescription& chip) {
  for (const std::uint16_t address : faults.stuck) {
    if (address > chip.LastCodeAddress()) {
      throw BackendOptionError("--sim-fault stuck:" + AddressText(address) + " is past the simulated " +
                               ChipTitle(chip) + "'s code (0000-" + AddressText(chip.LastCodeAddress()) + ")");
    }
  }
}

const BackendOption& FastOption() {
  static const BackendOption option{
      .name = "--fast",
      .value = "",
      .help = "with --port sim: the virtual clock, so the waits take no real time",
      .helpAfter = "--firmware",
      .check = [](const std::string&, const std::vector<std::string>&) {},
      .refused = [](const std::vector<std::string>&) -> std::string { return "--fast needs --port sim"; },
  };
  return option;
}

const BackendOption& SimLineUsOption() {
  static const BackendOption option{
      .name = "--sim-line-us",
      .value = "N",
      .help = "with --port sim: each line change takes N us (0 to 1000000), as\n"
              "through a USB adapter (about 125 to 1000 for each change); with\n"
              "--fast too",
      .helpAfter = "--image-out",
      .check =
          [](const std::string& value, const std::vector<std::string>&) {
            // A second a change already makes an erase take minutes; beyond, the nanoseconds overflow.
            if (ParseOptionCount("--sim-line-us", value) > 1'000'000) {
              throw BackendOptionError("--sim-line-us takes 0 to 1000000 us, not '" + value + "'");
            }
          },
      .refused = [](const std::vector<std::string>&) -> std::string { return "--sim-line-us needs --port sim"; },
  };
  return option;
}

}  // namespace drelvan
