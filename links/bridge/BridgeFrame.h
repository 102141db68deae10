#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drelvan::bridge {

// The frames of the bridge firmware's protocol, version 2 (firmware/bridge_protocol.h is the
// board's copy): START, length of the payload, sequence number, command, payload, CRC-16/XMODEM
// of everything after START, high byte first. An answer echoes the sequence number, sets
// AnswerBit in the command, and starts its payload with a status. The board runs frames in the
// order of their numbers only (1 to 255, round again), from the last Hello on; see the board's
// copy for the rules.
// Protocol 2 adds the other chips, the enable answer, the signature and page mode to protocol
// 1's frames, which it keeps as they were: a protocol 1 board (firmware 2.1) still runs the
// AT89S8252, and is asked to take bridge-install for anything else.
inline constexpr std::uint8_t ProtocolVersion = 2;
inline constexpr std::uint8_t OldestProtocol = 1;
inline constexpr int FirmwareMajorNeeded = 2;
inline constexpr std::uint8_t FrameStart = 0xA5;
inline constexpr std::uint8_t AnswerBit = 0x80;
// What the frame itself takes around its payload: START, length, sequence, command, CRC (2).
inline constexpr std::size_t FrameOverhead = 6;
// The length byte's reach. A block of writes carries memory and address in front of its bytes,
// so the largest block a board may ask for is what fits behind them; the board's hello says its
// own, which is what the host sends.
inline constexpr std::size_t LongestPayload = 255;
inline constexpr std::size_t BlockHeader = 3;
inline constexpr std::size_t MostBlockBytes = LongestPayload - BlockHeader;
// The longest wait (the erase's, ms) and the slowest phase (CPU cycles) the board takes.
inline constexpr int LongestWaitMs = 1000;
inline constexpr int LongestPhaseCycles = 1600;
// The hello's abilities; this program uses both.
inline constexpr std::uint8_t AbilityEeprom = 0x01;
inline constexpr std::uint8_t AbilityLock = 0x02;
// Protocol 2's: the chips other than the AT89S8252, and page mode.
inline constexpr std::uint8_t AbilityChips = 0x04;
inline constexpr std::uint8_t AbilityPages = 0x08;
// A page moves in two frames of half a page each, either way; a page write's wait goes in
// tenths of a millisecond, up to a second.
inline constexpr std::size_t PageBytes = 256;
inline constexpr std::size_t PageChunk = 128;
inline constexpr int LongestPageWaitTenths = 10000;

enum class Command : std::uint8_t {
  Hello = 1, Enter = 2, Leave = 3, Erase = 4, Write = 5, Read = 6, Lock = 7,
  PageWrite = 8, PageRead = 9,  // protocol 2
};
// What a Read reads: protocol 2 adds the signature (a byte a frame) and the lock bits.
enum class ReadKind : std::uint8_t { Code = 0, Data = 1, Signature = 2, LockBits = 3 };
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
// An answer's status in words: "a value out of range".
std::string StatusText(std::uint8_t status);

// Finds frames in the bytes as they arrive: a frame whose CRC fails is dropped, and the search
// goes on from the byte after its start, so a lost byte costs only the frame it was in. A length
// above the longest payload expected is no frame's: the search goes on at once rather than
// waiting for bytes that would only make a frame's worth of noise.
class FrameReader {
 public:
  explicit FrameReader(std::size_t longestPayload = LongestPayload) : longest_(longestPayload) {}
  void ExpectPayloadsUpTo(std::size_t longest) { longest_ = longest; }
  void Add(const std::uint8_t* bytes, std::size_t count);
  std::optional<Frame> Next();

 private:
  std::size_t longest_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace drelvan::bridge
