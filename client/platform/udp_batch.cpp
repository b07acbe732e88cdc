/*
 * Works out how outgoing datagrams group into offload runs and cuts coalesced messages back into
 * datagrams. It makes no system call and copies no payload: runs are indexes into the caller's
 * list, and received pieces are views into the caller's buffer.
 */
#include "client/platform/udp_batch.h"

#include <algorithm>

namespace tavu::platform {

void plan_gso_runs(std::span<const std::size_t> sizes, std::size_t max_segments, std::size_t max_bytes,
                   std::vector<GsoRun>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < sizes.size()) {
    // The first datagram is taken unchecked, so a run is never empty and the outer loop advances
    // even when that datagram alone exceeds `max_bytes`.
    GsoRun run{i, 1, sizes[i]};
    std::size_t bytes = sizes[i];
    // A run grows while the next datagram is no larger than the segment;
    // a shorter one can only be the last of its run.
    while (run.segment > 0 && i + run.count < sizes.size() && run.count < max_segments) {
      const std::size_t next = sizes[i + run.count];
      // Within the limits, sizes 1200, 1200, 500, 1200 give the runs {0, 3, 1200} and {3, 1,
      // 1200}.
      if (next == 0 || next > run.segment || bytes + next > max_bytes) break;
      bytes += next;
      ++run.count;
      if (next < run.segment) break;
    }
    out.push_back(run);
    i += run.count;
  }
}

void plan_send_runs(std::span<const std::span<const std::uint8_t>> datagrams, bool segmenting, std::size_t max_segments,
                    std::size_t max_bytes, std::vector<std::size_t>& sizes, std::vector<GsoRun>& out) {
  sizes.resize(datagrams.size());
  for (std::size_t i = 0; i < datagrams.size(); ++i) sizes[i] = datagrams[i].size();
  if (segmenting) {
    plan_gso_runs(sizes, max_segments, max_bytes, out);
    return;
  }
  out.clear();
  for (std::size_t i = 0; i < sizes.size(); ++i) out.push_back({i, 1, sizes[i]});
}

void split_coalesced(const std::uint8_t* data, std::size_t len, std::size_t segment, const void* from,
                     std::size_t from_len, std::vector<ReceivedDatagram>& out) {
  if (len == 0) {
    // The loop below would produce nothing for an empty message.
    out.push_back({{data, 0}, from, from_len});
    return;
  }
  // A zero segment would keep the loop from advancing. For 2500 bytes and a segment of 1200 the
  // pieces are 1200, 1200 and 100.
  if (segment == 0 || segment > len) segment = len;
  for (std::size_t off = 0; off < len; off += segment) {
    out.push_back({{data + off, std::min(segment, len - off)}, from, from_len});
  }
}

}  // namespace tavu::platform
