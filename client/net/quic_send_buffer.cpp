#include "client/net/quic_send_buffer.h"

#include <algorithm>

namespace tavu::net::detail {

std::size_t SendBuffer::append(std::span<const std::uint8_t> data, std::uint64_t limit) {
  std::size_t taken = 0;
  while (taken < data.size() && held() < limit) {
    // Fill the last chunk up to its reserved size, so earlier bytes never move.
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
      chunks_.emplace_back().reserve(chunk_capacity);
    }
    auto& back = chunks_.back();
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(limit - held(), SIZE_MAX));
    const std::size_t take = std::min({room, data.size() - taken, back.capacity() - back.size()});
    const auto from = data.begin() + static_cast<std::ptrdiff_t>(taken);
    back.insert(back.end(), from, from + static_cast<std::ptrdiff_t>(take));
    end_ += take;
    taken += take;
  }
  return taken;
}

std::size_t SendBuffer::gather(std::span<ngtcp2_vec> out, std::uint64_t& total) const {
  std::size_t n = 0;
  total = 0;
  std::uint64_t off = base_;
  for (const auto& chunk : chunks_) {
    if (n == out.size()) break;
    const std::uint64_t chunk_end = off + chunk.size();
    if (unsent_ < chunk_end) {
      const std::uint64_t start = unsent_ > off ? unsent_ - off : 0;
      // The library only reads through the pointer.
      out[n].base = const_cast<std::uint8_t*>(chunk.data()) + start;
      out[n].len = static_cast<std::size_t>(chunk.size() - start);
      total += out[n].len;
      ++n;
    }
    off = chunk_end;
  }
  return n;
}

void SendBuffer::mark_sent(std::uint64_t n) { unsent_ = std::min(unsent_ + n, end_); }

void SendBuffer::acknowledge(std::uint64_t offset, std::uint64_t len) {
  // Bytes never written cannot be acknowledged; a report past the end is
  // cut there rather than trusted.
  acked_ = std::min(std::max(acked_, offset + len), end_);
  unsent_ = std::max(unsent_, acked_);
  while (!chunks_.empty() && base_ + chunks_.front().size() <= acked_) {
    base_ += chunks_.front().size();
    chunks_.pop_front();
  }
}

}  // namespace tavu::net::detail
