#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace drelvan {

// The bytes of one serial programming instruction, as they go out MSB first: three on the
// AT89S8252, four on the AT89S51/52. Held in place, not on the heap, since the simulated chip
// and the links make one per byte they move. A read's answer is its last byte.
class InstructionBytes {
 public:
  static constexpr std::size_t MostBytes = 4;
  using value_type = std::uint8_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  // No bytes: a place to assign an instruction to.
  constexpr InstructionBytes() = default;
  constexpr InstructionBytes(std::uint8_t first, std::uint8_t second, std::uint8_t third)
      : bytes_{first, second, third, 0}, size_(3) {}
  constexpr InstructionBytes(std::uint8_t first, std::uint8_t second, std::uint8_t third, std::uint8_t fourth)
      : bytes_{first, second, third, fourth}, size_(4) {}
  // length bytes of 0 (at most MostBytes), to be filled in.
  static constexpr InstructionBytes Zeros(std::size_t length) {
    InstructionBytes zeros;
    zeros.size_ = length < MostBytes ? length : MostBytes;
    return zeros;
  }

  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr std::uint8_t operator[](std::size_t at) const { return bytes_[at]; }
  constexpr std::uint8_t& operator[](std::size_t at) { return bytes_[at]; }
  constexpr std::uint8_t back() const { return bytes_[size_ - 1]; }
  constexpr const std::uint8_t* begin() const { return bytes_.data(); }
  constexpr const std::uint8_t* end() const { return bytes_.data() + size_; }
  constexpr std::uint8_t* begin() { return bytes_.data(); }
  constexpr std::uint8_t* end() { return bytes_.data() + size_; }
  constexpr const std::uint8_t* data() const { return bytes_.data(); }

  friend constexpr bool operator==(const InstructionBytes& a, const InstructionBytes& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t at = 0; at < a.size_; ++at) {
      if (a.bytes_[at] != b.bytes_[at]) return false;
    }
    return true;
  }

 private:
  std::array<std::uint8_t, MostBytes> bytes_{};
  std::size_t size_ = 0;
};

}  // namespace drelvan
