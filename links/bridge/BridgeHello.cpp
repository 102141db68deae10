#include "links/bridge/BridgeHello.h"

#include <algorithm>
#include <cstdio>

#include "links/bridge/BridgeFrame.h"

namespace drelvan::bridge {

std::string ReadHello(const std::vector<std::uint8_t>& payload, Hello& hello) {
  if (payload.size() < 6 || payload[0] != 0) return ": its hello is not one this program can read";
  hello = {payload[1], payload[2], payload[3], payload[4], payload[5]};
  const std::string firmware = ": firmware " + std::to_string(hello.major) + "." + std::to_string(hello.minor);
  if (hello.major != FirmwareMajorNeeded) {
    return firmware + ", this program needs " + std::to_string(FirmwareMajorNeeded) + ".x";
  }
  if (hello.protocol < OldestProtocol || hello.protocol > ProtocolVersion) {
    return firmware + " speaks protocol " + std::to_string(hello.protocol) + ", this program protocol " +
           std::to_string(OldestProtocol) + " or " + std::to_string(ProtocolVersion);
  }
  if (hello.largestBlock < 1 || hello.largestBlock > MostBlockBytes) {
    return firmware + " takes blocks of " + std::to_string(hello.largestBlock) + " bytes, this program sends 1 to " +
           std::to_string(MostBlockBytes);
  }
  if ((hello.abilities & (AbilityEeprom | AbilityLock)) != (AbilityEeprom | AbilityLock)) {
    return firmware + " lacks the EEPROM's or the lock bits' commands, which this program uses";
  }
  if (hello.protocol >= 2 && (hello.abilities & (AbilityChips | AbilityPages)) != (AbilityChips | AbilityPages)) {
    return firmware + " speaks protocol 2 but lacks its chips' or page mode's commands";
  }
  return "";
}

std::size_t LongestAnswerOf(const Hello& hello) {
  return std::max(1 + hello.largestBlock, hello.protocol >= 2 ? 1 + PageChunk : 0);
}

std::size_t LongestPayloadOf(const Hello& hello) {
  return std::max({BlockHeader + hello.largestBlock, LongestHelloPayload, LongestAnswerOf(hello)});
}

std::string NoHelloText(const std::string& name, long received, double waitedMs, long baud) {
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%g", waitedMs / 1000);
  const std::string rate = std::to_string(baud);
  const std::string start = "no bridge on " + name + ": ";
  // Bytes that make no frame are what a UART makes of another rate; silence is no firmware (or
  // one built for a rate so far off that nothing came through).
  if (received > 0) {
    return start + std::to_string(received) + (received == 1 ? " byte" : " bytes") + " came in " + seconds + " s at " +
           rate + " baud, but no hello; is " + rate + " the firmware's rate? (--baud; it is " +
           std::to_string(UsualBaud) + " unless the firmware was built for another)";
  }
  if (baud != UsualBaud) {
    return start + "nothing answered hello in " + seconds + " s at " + rate +
           " baud; is the firmware installed, and built for " + rate + " baud?";
  }
  return start + "nothing answered hello in " + seconds + " s; is the firmware installed?";
}

}  // namespace drelvan::bridge
