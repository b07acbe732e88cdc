#include "client/view3d/mesh/triangle_runs.h"

namespace tavu::view3d {

void append_triangle_chunks(std::span<TriangleChunk> chunks, std::vector<ScreenTriangle>& out, RenderStats& into) {
  std::size_t total = out.size();
  for (const TriangleChunk& chunk : chunks) total += chunk.items.size();
  out.reserve(total);
  for (TriangleChunk& chunk : chunks) {
    // An item's sequence number is the count of items before its triangle
    // in the whole list: the items before this chunk plus its own count.
    const std::uint64_t base = out.size();
    out.insert(out.end(), chunk.items.begin(), chunk.items.end());
    for (std::size_t k = 0; k < chunk.sequences.size(); ++k) {
      out[base + k].order_key |= (base + chunk.sequences[k]) << 2;
    }
    accumulate_render_stats(into, chunk.stats);
  }
}

}  // namespace tavu::view3d
