#pragma once
// The receive side of one stream: bytes the library delivered in order,
// waiting for the reader. The peer cannot send past the credit we grant, so
// the unread part stays within the receive window; the read part is dropped
// once it makes up half the storage, so a steady stream does not grow it.
#include <cstdint>
#include <span>
#include <vector>

namespace tavu::net::detail {

class RecvBuffer {
 public:
  void append(std::span<const std::uint8_t> data);
  // Copies up to out.size() unread bytes into `out`; returns how many.
  std::size_t read(std::span<std::uint8_t> out);
  // Drops every unread byte; returns how many there were.
  std::size_t discard();

  std::size_t unread() const { return bytes_.size() - read_pos_; }
  // Bytes kept, read ones not yet dropped included.
  std::size_t stored() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t read_pos_ = 0;
};

}  // namespace tavu::net::detail
