/*
 * Keeps one set of drawing buffers per thread and a count per buffer that says whether it may be
 * used now. A pass first takes a ScratchHold, then sizes and uses the buffer, and the hold's
 * destructor gives it back. Frame depth is filled with infinity by reset_frame_depth, resized
 * without clearing by size_depth_scratch and read back by the nearest-depth search.
 * acquire_pass_layer picks the layer for the current mode, and clears it where needed, under a
 * hold that travels with the result.
 */
#include "client/view3d/scratch_buffers.h"

#include <fmt/format.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "client/view3d/raster_math.h"

namespace tavu::view3d {

namespace {

// Per buffer: -1 held exclusively, n > 0 held shared n times, 0 free.
thread_local std::array<std::int32_t, kScratchBufferCount> t_holds{};
thread_local PixelLayer t_scratch_layer;
thread_local std::vector<float> t_depth;
thread_local std::vector<std::uint8_t> t_structure_coverage;

// The enum value is the index, so kScratchBufferCount must grow with ScratchBuffer; a value past
// the count would reach outside the array.
std::int32_t& hold_state(ScratchBuffer b) { return t_holds[static_cast<std::size_t>(b)]; }

}  // namespace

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

std::expected<ScratchHold, std::string> ScratchHold::exclusive(ScratchBuffer buffer) {
  std::int32_t& s = hold_state(buffer);
  if (s != 0) return std::unexpected(buffer_in_use_text(buffer));
  s = -1;
  return ScratchHold(buffer);
}

std::expected<ScratchHold, std::string> ScratchHold::shared(ScratchBuffer buffer) {
  std::int32_t& s = hold_state(buffer);
  // The upper limit keeps ++s from overflowing; a full count is reported with the same text as an
  // exclusive hold.
  if (s < 0 || s == std::numeric_limits<std::int32_t>::max()) return std::unexpected(buffer_in_use_text(buffer));
  ++s;
  return ScratchHold(buffer);
}

// A moved-from hold is inactive and gives nothing back, so each successful acquisition is undone
// once. An exclusive hold goes from -1 to 0, one of three shared holds from 3 to 2.
ScratchHold::~ScratchHold() {
  if (!active_) return;
  std::int32_t& s = hold_state(buffer_);
  s = s < 0 ? 0 : s - 1;
}

PixelLayer& scratch_layer() { return t_scratch_layer; }
std::vector<float>& depth_scratch() { return t_depth; }
std::vector<std::uint8_t>& structure_coverage_buffer() { return t_structure_coverage; }

void size_depth_scratch(std::uint32_t width, std::uint32_t height) {
  t_depth.resize(std::size_t{width} * std::size_t{height}, kInfinity);
}

namespace {

// _mm_stream_ps needs 16-byte alignment, so up to three floats are stored singly first; then 16
// floats, 64 bytes, go per turn, and up to 15 are left for the last loop.
void stream_infinity(float* p, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && (reinterpret_cast<std::uintptr_t>(p + i) & 15u) != 0; ++i) p[i] = kInfinity;
  const __m128 inf = _mm_set1_ps(kInfinity);
  for (; i + 16 <= n; i += 16) {
    _mm_stream_ps(p + i, inf);
    _mm_stream_ps(p + i + 4, inf);
    _mm_stream_ps(p + i + 8, inf);
    _mm_stream_ps(p + i + 12, inf);
  }
  // Streaming stores are weakly ordered; the fence puts them before the stores this thread makes
  // afterwards, such as a signal that its part is done.
  _mm_sfence();
  for (; i < n; ++i) p[i] = kInfinity;
}

}  // namespace

void reset_frame_depth(std::uint32_t width, std::uint32_t height, RenderPool* pool) {
  const std::size_t n = std::size_t{width} * std::size_t{height};
  // A buffer well beyond the caches is filled with streaming stores: they
  // skip reading every line before overwriting it.
  constexpr std::size_t kStreamFrom = std::size_t{1} << 20;
  if (t_depth.size() != n || n < kStreamFrom) {
    t_depth.assign(n, kInfinity);
    return;
  }
  // t_depth is thread-local, so the workers must get this pointer: naming the vector inside the
  // lambda would reach their own copy.
  float* p = t_depth.data();
  if (pool == nullptr) {
    stream_infinity(p, n);
    return;
  }
  const std::size_t parts = pool->threads();
  // Part k ends where part k + 1 starts, so rounding loses no entry: 10 entries in 3 parts split
  // at 0, 3, 6 and 10.
  pool->run(parts, [&](std::size_t k) { stream_infinity(p + n * k / parts, n * (k + 1) / parts - n * k / parts); });
}

DepthSample nearest_drawn_depth_in(std::span<const float> depths, std::uint32_t width, std::uint32_t height,
                                   std::int32_t radius, std::int32_t cx, std::int32_t cy) {
  if (radius < 0 || std::uint64_t{width} * height != depths.size()) return {};
  DepthSample best;
  std::int64_t best_d2 = 0;
  const std::int64_t r = radius;
  // Offsets that land outside the buffer are skipped, so the loops start and
  // end at its edges (a huge radius costs no more than the buffer).
  const std::int64_t dy0 = std::max(-r, -std::int64_t{cy}), dy1 = std::min(r, std::int64_t{height} - 1 - cy);
  const std::int64_t dx0 = std::max(-r, -std::int64_t{cx}), dx1 = std::min(r, std::int64_t{width} - 1 - cx);
  for (std::int64_t dy = dy0; dy <= dy1; ++dy) {
    for (std::int64_t dx = dx0; dx <= dx1; ++dx) {
      const std::int64_t x = std::int64_t{cx} + dx;
      const std::int64_t y = std::int64_t{cy} + dy;
      const float v = depths[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
      if (!std::isfinite(v)) continue;
      constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
      // Capped squared distances tie, and the strict comparison below then keeps the earlier
      // sample.
      const std::int64_t d2 = std::min(std::min(dx * dx, kMax) + std::min(dy * dy, kMax), kMax);
      if (!best.found || d2 < best_d2) {
        best = {true, v};
        best_d2 = d2;
      }
    }
  }
  return best;
}

DepthSample find_nearest_drawn_depth(std::uint32_t width, std::uint32_t height, std::int32_t radius,
                                     std::int32_t centre_x, std::int32_t centre_y) {
  auto hold = ScratchHold::shared(ScratchBuffer::DepthScratch);
  if (!hold) return {};
  return nearest_drawn_depth_in(t_depth, width, height, radius, centre_x, centre_y);
}

std::expected<PassLayer, std::string> acquire_pass_layer(std::uint32_t width, std::uint32_t height,
                                                         bool clear_frame_layer) {
  const bool single = single_layer_mode();
  const ScratchBuffer which = single ? ScratchBuffer::FrameLayer : ScratchBuffer::ScratchLayer;
  auto hold = ScratchHold::exclusive(which);
  if (!hold) return std::unexpected(hold.error());
  // A frame layer untouched since its reset at this size is all 0 already.
  const bool cleared = single && frame_layer_still_cleared() && frame_layer().width == width &&
                       frame_layer().height == height && frame_layer().pixels.size() == std::size_t{width} * height;
  PixelLayer& layer = single ? frame_layer() : t_scratch_layer;
  size_layer(layer, width, height);
  if (!single || (clear_frame_layer && !cleared)) clear_layer(layer);
  // The hold moves out with the layer pointer, so the buffer stays taken until the caller drops
  // the PassLayer.
  return PassLayer{&layer, std::move(*hold)};
}

}  // namespace tavu::view3d
