#include "links/bridge/BridgeFrame.h"

namespace drelvan::bridge {

std::uint16_t Crc16Xmodem(std::uint16_t crc, std::uint8_t byte) {
  // The same as avr-libc's _crc_xmodem_update: polynomial 0x1021, no reflection.
  crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
  for (int bit = 0; bit < 8; ++bit) {
    crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

std::vector<std::uint8_t> EncodeFrame(const Frame& frame) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(frame.payload.size() + 6);
  bytes.push_back(FrameStart);
  bytes.push_back(static_cast<std::uint8_t>(frame.payload.size()));
  bytes.push_back(frame.seq);
  bytes.push_back(frame.command);
  for (const std::uint8_t byte : frame.payload) bytes.push_back(byte);
  std::uint16_t crc = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) crc = Crc16Xmodem(crc, bytes[i]);
  bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
  bytes.push_back(static_cast<std::uint8_t>(crc));
  return bytes;
}

std::string StatusText(std::uint8_t status) {
  switch (static_cast<Status>(status)) {
    case Status::Ok: return "done";
    case Status::UnknownCommand: return "a command it does not know";
    case Status::BadLength: return "a frame of the wrong length";
    case Status::NotEntered: return "a command outside programming mode";
    case Status::BadArgument: return "a value out of range";
  }
  return "status " + std::to_string(status);
}

void FrameReader::Add(const std::uint8_t* bytes, std::size_t count) { buffer_.insert(buffer_.end(), bytes, bytes + count); }

std::optional<Frame> FrameReader::Next() {
  std::size_t at = 0;
  std::optional<Frame> found;
  while (at < buffer_.size()) {
    if (buffer_[at] != FrameStart) {
      ++at;
      continue;
    }
    if (at + 1 >= buffer_.size()) break;
    const std::size_t length = buffer_[at + 1];
    if (length > longest_) {
      ++at;
      continue;
    }
    const std::size_t whole = 1 + 3 + length + 2;
    if (at + whole > buffer_.size()) break;  // the rest is still on its way
    std::uint16_t crc = 0;
    for (std::size_t i = at + 1; i < at + whole - 2; ++i) crc = Crc16Xmodem(crc, buffer_[i]);
    const std::uint16_t sent = static_cast<std::uint16_t>(buffer_[at + whole - 2] << 8 | buffer_[at + whole - 1]);
    if (crc != sent) {
      ++at;
      continue;
    }
    Frame frame;
    frame.seq = buffer_[at + 2];
    frame.command = buffer_[at + 3];
    frame.payload.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         buffer_.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
    at += whole;
    found = std::move(frame);
    break;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
  return found;
}

}  // namespace drelvan::bridge
