#pragma once
// The send side of one stream: bytes the writer handed over, kept until the
// peer acknowledges them. Three stream offsets split it:
//   acked <= unsent <= end
// below `acked` everything is acknowledged and freed; [acked, unsent) was
// handed to the library and may be sent again; [unsent, end) waits for its
// first send. Chunk storage never moves once written, so the library may
// keep pointers into it between writes.
#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace tavu::net::detail {

class SendBuffer {
 public:
  static constexpr std::size_t chunk_capacity = 16 * 1024;

  // Takes bytes from the front of `data` while fewer than `limit` bytes are
  // held; returns how many it took.
  std::size_t append(std::span<const std::uint8_t> data, std::uint64_t limit);

  // Points `out` at the unsent bytes, in order, as far as `out` reaches;
  // returns the number of entries used and sets `total` to their bytes.
  std::size_t gather(std::span<ngtcp2_vec> out, std::uint64_t& total) const;
  // The library took `n` bytes from the start of the unsent range.
  void mark_sent(std::uint64_t n);
  // The peer acknowledged [offset, offset + len): every byte below its end
  // is freed (the library reports acknowledgements in stream order).
  void acknowledge(std::uint64_t offset, std::uint64_t len);

  bool has_unsent() const { return unsent_ < end_; }
  // Bytes written but not yet acknowledged.
  std::uint64_t held() const { return end_ - acked_; }
  std::uint64_t acked() const { return acked_; }
  std::uint64_t unsent() const { return unsent_; }
  std::uint64_t end() const { return end_; }
  std::size_t chunk_count() const { return chunks_.size(); }

 private:
  std::deque<std::vector<std::uint8_t>> chunks_;
  std::uint64_t base_ = 0;  // stream offset of chunks_.front()[0]
  std::uint64_t acked_ = 0;
  std::uint64_t unsent_ = 0;
  std::uint64_t end_ = 0;
};

}  // namespace tavu::net::detail
