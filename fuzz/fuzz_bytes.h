#pragma once
// A fuzz target's input read as values, front to back; past the end every
// byte reads as 0, so a short input still builds a whole case.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace tavu::fuzzing {

class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Four bytes, the first the lowest.
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= std::uint32_t{byte()} << (8 * i);
    return w;
  }
  // Either extreme, any 32-bit value, or a small value times `scale`.
  std::int32_t coord(std::int32_t scale) {
    switch (byte() % 6) {
      case 0: return std::numeric_limits<std::int32_t>::max();
      case 1: return std::numeric_limits<std::int32_t>::min();
      case 2: return static_cast<std::int32_t>(word());
      default: return static_cast<std::int32_t>(static_cast<std::int16_t>(word() & 0xFFFF)) * scale;
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace tavu::fuzzing
