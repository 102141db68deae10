#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drelvan::bridge {

// What the board says of itself in its hello (status, protocol, major, minor, largest block,
// abilities): the largest block is the board's, and the host sends no larger one.
struct Hello {
  int protocol = 0, major = 0, minor = 0;
  std::size_t largestBlock = 0;
  std::uint8_t abilities = 0;
};

// The firmware's rate, unless it was built for another.
inline constexpr long UsualBaud = 115200;

// Before the board is known only hellos are read: a later protocol's may be longer, and is
// still read to be refused by its version.
inline constexpr std::size_t LongestHelloPayload = 32;

// Reads the hello's fields into hello and holds each to what this program can use: a block it
// cannot build or the board cannot take would make frames the board drops, one by one, until the
// job times out. "" when it can use them all, otherwise what follows the port's name in the
// message (": firmware 1.0, this program needs 2.x").
std::string ReadHello(const std::vector<std::uint8_t>& payload, Hello& hello);

// The longest payload either side sends once the board is known: a block of writes with its
// header, a block of reads' answer (or half a page's, in protocol 2), or the board's own hello
// again; and the longest answer.
std::size_t LongestPayloadOf(const Hello& hello);
std::size_t LongestAnswerOf(const Hello& hello);

// Why no hello came in the wait: bytes that make no frame point at the rate, silence at the
// firmware ("no bridge on COM5: nothing answered hello in 3 s; is the firmware installed?").
std::string NoHelloText(const std::string& name, long received, double waitedMs, long baud);

}  // namespace drelvan::bridge
