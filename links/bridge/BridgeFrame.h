#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace drelvan::bridge {

// The frames of the bridge firmware's protocol, version 1 (firmware/bridge_protocol.h is the
// board's copy): START, length of the payload, sequence number, command, payload, CRC-16/XMODEM
// of everything after START, high byte first. An answer echoes the sequence number, sets
// AnswerBit in the command, and starts its payload with a status. The board runs frames in the
// order of their numbers only (1 to 255, round again), from the last Hello on; see the board's
// copy for the rules.
inline constexpr std::uint8_t ProtocolVersion = 1;
inline constexpr int FirmwareMajorNeeded = 2;
inline constexpr std::uint8_t FrameStart = 0xA5;
inline constexpr std::uint8_t AnswerBit = 0x80;
inline constexpr std::size_t LargestBlock = 64;
inline constexpr std::size_t LargestPayload = LargestBlock + 3;
// The longest wait (the erase's, ms) and the slowest phase (CPU cycles) the board takes.
inline constexpr int LongestWaitMs = 1000;
inline constexpr int LongestPhaseCycles = 1600;
// The hello's abilities; this program uses both.
inline constexpr std::uint8_t AbilityEeprom = 0x01;
inline constexpr std::uint8_t AbilityLock = 0x02;

enum class Command : std::uint8_t { Hello = 1, Enter = 2, Leave = 3, Erase = 4, Write = 5, Read = 6, Lock = 7 };
enum class Status : std::uint8_t { Ok = 0, UnknownCommand = 1, BadLength = 2, NotEntered = 3, BadArgument = 4 };
// How a byte of a write block ended when it did not take.
inline constexpr std::uint8_t WriteLate = 1;
inline constexpr std::uint8_t WriteStillBusy = 2;

struct Frame {
  std::uint8_t seq = 0;
  std::uint8_t command = 0;
  std::vector<std::uint8_t> payload;
};

std::uint16_t Crc16Xmodem(std::uint16_t crc, std::uint8_t byte);
std::vector<std::uint8_t> EncodeFrame(const Frame& frame);

// Finds frames in the bytes as they arrive: a frame whose CRC fails is dropped, and the search
// goes on from the byte after its start, so a lost byte costs only the frame it was in.
class FrameReader {
 public:
  void Add(const std::uint8_t* bytes, std::size_t count);
  std::optional<Frame> Next();

 private:
  std::vector<std::uint8_t> buffer_;
};

}  // namespace drelvan::bridge
