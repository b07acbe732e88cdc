/*
 * Counts the holds on the renderer's buffers and resets its frame layer and depth buffer. A hold
 * changes its buffer's counter when taken and its destructor undoes that, so an early return gives
 * the buffer back too. The counters live inside the Renderer, which must therefore outlive its
 * holds. Resets run on the calling thread or in parts on a pool, with streaming stores once a
 * buffer is large.
 */
#include "client/view3d/passes/renderer.h"

#include <fmt/format.h>
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

const char* scratch_buffer_name(ScratchBuffer buffer) {
  switch (buffer) {
    case ScratchBuffer::FrameLayer: return "frame_layer";
    case ScratchBuffer::ScratchLayer: return "scratch_layer";
    case ScratchBuffer::DepthScratch: return "depth_scratch";
    case ScratchBuffer::StructureCoverage: return "structure_coverage";
    case ScratchBuffer::TerrainStageList: return "terrain_stage_list";
    case ScratchBuffer::AircraftSilhouetteMask: return "aircraft_silhouette_mask";
    case ScratchBuffer::EdgeBlendScratch: return "edge_blend_scratch";
  }
  return "unknown";
}

std::string buffer_in_use_text(ScratchBuffer buffer) {
  return fmt::format("view3d buffer {} is already in use", scratch_buffer_name(buffer));
}

ScratchHold::~ScratchHold() {
  // A moved-from hold has no counter, so just the final owner releases. An exclusive -1 goes back
  // to 0, a shared 3 to 2.
  if (state_ == nullptr) return;
  *state_ = *state_ < 0 ? 0 : *state_ - 1;
}

std::expected<ScratchHold, std::string> Renderer::hold_exclusive(ScratchBuffer buffer) {
  std::int32_t& s = holds_[static_cast<std::size_t>(buffer)];
  // Shared holders block an exclusive hold as well, hence the test for any value but 0.
  if (s != 0) return std::unexpected(buffer_in_use_text(buffer));
  s = -1;
  return ScratchHold(&s);
}

std::expected<ScratchHold, std::string> Renderer::hold_shared(ScratchBuffer buffer) {
  std::int32_t& s = holds_[static_cast<std::size_t>(buffer)];
  // The upper limit keeps the increment below from overflowing.
  if (s < 0 || s == std::numeric_limits<std::int32_t>::max()) return std::unexpected(buffer_in_use_text(buffer));
  ++s;
  return ScratchHold(&s);
}

namespace {

// A buffer well beyond the caches is filled with streaming stores: they
// skip reading every line before overwriting it.
constexpr std::size_t kStreamFrom = std::size_t{1} << 20;

template <class Word>
void stream_fill(Word* p, std::size_t n, Word value) {
  static_assert(sizeof(Word) == 4);
  std::size_t i = 0;
  // Streaming stores need 16-byte aligned addresses, so up to three words are written singly
  // first.
  for (; i < n && (reinterpret_cast<std::uintptr_t>(p + i) & 15u) != 0; ++i) p[i] = value;
  const __m128i v = _mm_set1_epi32(std::bit_cast<std::int32_t>(value));
  for (; i + 16 <= n; i += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 8), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + 12), v);
  }
  // Streaming stores are weakly ordered; the fence puts them before any later store, such as one
  // that reports this part as done.
  _mm_sfence();
  for (; i < n; ++i) p[i] = value;
}

// Fills p[0, n) with `value`, on the pool's threads when there are several.
// A frame's first fill finds the helpers still waking: in parts of a
// quarter of a thread's share the main thread takes on more while they come.
template <class Word>
void fill_buffer(Word* p, std::size_t n, Word value, RenderPool* pool) {
  const auto fill = [&](std::size_t first, std::size_t end) {
    // The size of the whole buffer decides, not that of the part, so a large buffer is still
    // streamed when its parts are small.
    if (n >= kStreamFrom) {
      stream_fill(p + first, end - first, value);
    } else {
      std::fill(p + first, p + end, value);
    }
  };
  if (pool == nullptr || pool->threads() <= 1) {
    fill(0, n);
    return;
  }
  const std::size_t parts = std::size_t{pool->threads()} * 4;
  // Neighbouring parts share a bound, so nothing is skipped or written twice even when n does not
  // divide evenly. With 4 threads, 2,073,600 words make 16 parts of 129,600.
  pool->run(parts, [&](std::size_t k) { fill(n * k / parts, n * (k + 1) / parts); });
}

}  // namespace

void Renderer::reset_frame_layer(std::size_t width, std::size_t height, RenderPool* pool) {
  size_layer(frame_layer_, width, height);
  fill_buffer(frame_layer_.pixels.data(), frame_layer_.pixels.size(), std::uint32_t{0}, pool);
  // The fill above uses the member directly because frame_layer() would drop this flag.
  frame_cleared_ = true;
}

void Renderer::size_depth(std::uint32_t width, std::uint32_t height) {
  // Values keep their index, not their pixel: when the width goes from 100 to 200, entry 150 moves
  // from (50, 1) to (150, 0).
  depth_.resize(std::size_t{width} * std::size_t{height}, kInfinity);
}

void Renderer::reset_frame_depth(std::uint32_t width, std::uint32_t height, RenderPool* pool) {
  const std::size_t n = std::size_t{width} * std::size_t{height};
  // A buffer of another size needs resizing anyway, and assign does that and the fill in one step;
  // small buffers are not worth the pool.
  if (depth_.size() != n || n < kStreamFrom) {
    depth_.assign(n, kInfinity);
    return;
  }
  fill_buffer(depth_.data(), n, kInfinity, pool);
}

}  // namespace tavu::view3d
