#include "client/view3d/passes/renderer.h"

#include <fmt/format.h>
#include <xmmintrin.h>

#include <algorithm>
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
  if (state_ == nullptr) return;
  *state_ = *state_ < 0 ? 0 : *state_ - 1;
}

std::expected<ScratchHold, std::string> Renderer::hold_exclusive(ScratchBuffer buffer) {
  std::int32_t& s = holds_[static_cast<std::size_t>(buffer)];
  if (s != 0) return std::unexpected(buffer_in_use_text(buffer));
  s = -1;
  return ScratchHold(&s);
}

std::expected<ScratchHold, std::string> Renderer::hold_shared(ScratchBuffer buffer) {
  std::int32_t& s = holds_[static_cast<std::size_t>(buffer)];
  if (s < 0 || s == std::numeric_limits<std::int32_t>::max()) return std::unexpected(buffer_in_use_text(buffer));
  ++s;
  return ScratchHold(&s);
}

void Renderer::reset_frame_layer(std::size_t width, std::size_t height, RenderPool* pool) {
  size_layer(frame_layer_, width, height);
  if (pool == nullptr) {
    clear_layer(frame_layer_);
  } else {
    std::uint32_t* p = frame_layer_.pixels.data();
    const std::size_t n = frame_layer_.pixels.size(), parts = pool->threads();
    pool->run(parts, [&](std::size_t k) { std::fill(p + n * k / parts, p + n * (k + 1) / parts, 0u); });
  }
  frame_cleared_ = true;
}

void Renderer::size_depth(std::uint32_t width, std::uint32_t height) {
  depth_.resize(std::size_t{width} * std::size_t{height}, kInfinity);
}

namespace {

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
  _mm_sfence();
  for (; i < n; ++i) p[i] = kInfinity;
}

}  // namespace

void Renderer::reset_frame_depth(std::uint32_t width, std::uint32_t height, RenderPool* pool) {
  const std::size_t n = std::size_t{width} * std::size_t{height};
  // A buffer well beyond the caches is filled with streaming stores: they
  // skip reading every line before overwriting it.
  constexpr std::size_t kStreamFrom = std::size_t{1} << 20;
  if (depth_.size() != n || n < kStreamFrom) {
    depth_.assign(n, kInfinity);
    return;
  }
  float* p = depth_.data();
  if (pool == nullptr) {
    stream_infinity(p, n);
    return;
  }
  const std::size_t parts = pool->threads();
  pool->run(parts, [&](std::size_t k) { stream_infinity(p + n * k / parts, n * (k + 1) / parts - n * k / parts); });
}

}  // namespace tavu::view3d
