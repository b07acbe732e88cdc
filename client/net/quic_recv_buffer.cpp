/*
 * Appends at the tail of one vector and reads from a moving position, so a partial read shifts no
 * bytes.
 */
#include "client/net/quic_recv_buffer.h"

#include <algorithm>

namespace tavu::net::detail {

void RecvBuffer::append(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  // Waiting for half means an erase never moves more bytes than it drops: with 100 stored and 60
  // read, 40 move.
  if (read_pos_ > 0 && read_pos_ * 2 >= bytes_.size()) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(read_pos_));
    read_pos_ = 0;
  }
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

std::size_t RecvBuffer::read(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(unread(), out.size());
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(read_pos_), n, out.begin());
  read_pos_ += n;
  if (read_pos_ == bytes_.size()) {
    bytes_.clear();
    read_pos_ = 0;
  }
  return n;
}

std::size_t RecvBuffer::discard() {
  const std::size_t n = unread();
  bytes_.clear();
  read_pos_ = 0;
  return n;
}

}  // namespace tavu::net::detail
