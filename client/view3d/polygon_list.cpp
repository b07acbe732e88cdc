#include "client/view3d/polygon_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "client/view3d/polygon_row_spans.h"

namespace tavu::view3d {

namespace {

// Up to this size a layer's pixels and depths stay cached well enough that
// the bands' bookkeeping (and the prefetch they give up) costs more than
// they save.
constexpr std::uint64_t kCachedBytes = std::uint64_t{4} << 20;
// Bytes of pixels and depths in one band: half of a typical second-level cache.
constexpr std::uint64_t kBandBytes = std::uint64_t{1} << 19;
// Triangles set up at a time (their state stays small).
constexpr std::size_t kRunLength = 2048;

TrianglePaint paint_of(const ScreenTriangle& t) {
  if (!t.vertex_colours) return TrianglePaint::flat(t.colour);
  const auto& c = *t.vertex_colours;
  return TrianglePaint::vertex(c[0], c[1], c[2]);
}

const std::optional<TerrainHorizonClip>& clip_of(std::span<const std::optional<TerrainHorizonClip>> clips,
                                                 std::size_t i) {
  static const std::optional<TerrainHorizonClip> kNone;
  return clips.empty() ? kNone : clips[i];
}

// Pixels of the triangle's bounding box within the viewport (0 when it has
// none or a coordinate is not finite).
double box_pixels(const ScreenTriangle& t, const ViewportRect& viewport) {
  float x0 = t.vertices[0].x, x1 = x0, y0 = t.vertices[0].y, y1 = y0;
  for (const ScreenVertex& v : t.vertices) {
    x0 = std::min(x0, v.x);
    x1 = std::max(x1, v.x);
    y0 = std::min(y0, v.y);
    y1 = std::max(y1, v.y);
  }
  const double w = std::min<double>(x1, static_cast<double>(viewport.x) + static_cast<double>(viewport.width)) -
                   std::max<double>(x0, viewport.x);
  const double h = std::min<double>(y1, static_cast<double>(viewport.y) + static_cast<double>(viewport.height)) -
                   std::max<double>(y0, viewport.y);
  return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 ? w * h : 0.0;
}

struct ListScratch {
  std::vector<detail::TriangleFill> fills;
  std::vector<std::uint32_t> band_starts;
  std::vector<std::uint32_t> members;
};
thread_local ListScratch t_scratch;

}  // namespace

void fill_triangle_list(PixelLayer& layer, const ViewportRect& viewport, std::span<const ScreenTriangle> triangles,
                        std::span<const std::optional<TerrainHorizonClip>> clips, std::size_t depth_stride,
                        std::span<float> depth_buffer, bool terrain_mode, std::span<RowFillStats> stats) {
  std::size_t count = std::min(triangles.size(), stats.size());
  if (!clips.empty()) count = std::min(count, clips.size());
  const auto one = [&](std::size_t i) {
    const ScreenTriangle& t = triangles[i];
    const float depths[3] = {t.depths[1], t.depths[2], t.depths[3]};
    stats[i] = fill_polygon_rows(layer, viewport, t.vertices, depths, paint_of(t), t.subpixel, depth_stride,
                                 depth_buffer, clip_of(clips, i), terrain_mode, nullptr);
  };
  const std::uint64_t view_pixels = std::uint64_t{viewport.width} * viewport.height;
  if (view_pixels * 8 <= kCachedBytes || viewport.width == 0) {
    for (std::size_t i = 0; i < count; ++i) one(i);
    return;
  }
  const std::int64_t band =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(kBandBytes / (std::uint64_t{viewport.width} * 8)), 8, 256);
  const std::int64_t bands = (std::int64_t{viewport.height} + band - 1) / band;
  const auto band_of = [&](std::int64_t row) {
    return std::clamp<std::int64_t>((row - viewport.y) / band - (row < viewport.y ? 1 : 0), 0, bands - 1);
  };
  ListScratch& s = t_scratch;
  for (std::size_t begin = 0; begin < count;) {
    const std::size_t end = std::min(count, begin + kRunLength);
    // Bands pay off only where the run draws over the layer more than once.
    double area = 0;
    for (std::size_t i = begin; i < end; ++i) area += box_pixels(triangles[i], viewport);
    if (area < 1.5 * static_cast<double>(view_pixels)) {
      for (std::size_t i = begin; i < end; ++i) one(i);
      begin = end;
      continue;
    }
    const std::size_t n = end - begin;
    s.fills.resize(n);
    s.band_starts.assign(static_cast<std::size_t>(bands) + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const ScreenTriangle& t = triangles[begin + k];
      const float depths[3] = {t.depths[1], t.depths[2], t.depths[3]};
      detail::TriangleFill& f = s.fills[k];
      if (!detail::prepare_triangle_fill(f, layer, viewport, t.vertices, depths, paint_of(t), t.subpixel, depth_stride,
                                         depth_buffer, clip_of(clips, begin + k), terrain_mode, nullptr, false)) {
        continue;
      }
      for (std::int64_t b = band_of(f.draw_first); b <= band_of(f.draw_last); ++b)
        ++s.band_starts[static_cast<std::size_t>(b) + 1];
    }
    for (std::size_t b = 0; b < static_cast<std::size_t>(bands); ++b) s.band_starts[b + 1] += s.band_starts[b];
    s.members.resize(s.band_starts.back());
    {
      std::vector<std::uint32_t>& next = s.band_starts;  // advanced while filling, then restored
      for (std::size_t k = 0; k < n; ++k) {
        const detail::TriangleFill& f = s.fills[k];
        if (!f.walking) continue;
        for (std::int64_t b = band_of(f.draw_first); b <= band_of(f.draw_last); ++b)
          s.members[next[static_cast<std::size_t>(b)]++] = static_cast<std::uint32_t>(k);
      }
      for (std::size_t b = static_cast<std::size_t>(bands); b > 0; --b) next[b] = next[b - 1];
      next[0] = 0;
    }
    for (std::int64_t b = 0; b < bands; ++b) {
      // The outer bands also take the rows beyond the viewport, so every
      // row of a triangle is walked exactly once.
      const std::int64_t from = b == 0 ? INT64_MIN : viewport.y + b * band;
      const std::int64_t to = b == bands - 1 ? INT64_MAX : viewport.y + (b + 1) * band - 1;
      const auto first = s.band_starts[static_cast<std::size_t>(b)];
      const auto last = s.band_starts[static_cast<std::size_t>(b) + 1];
      for (std::uint32_t m = first; m < last; ++m) {
        if (m + 2 < last) detail::prefetch_triangle_fill(s.fills[s.members[m + 2]]);
        detail::walk_triangle_rows(s.fills[s.members[m]], viewport, depth_stride, depth_buffer, from, to);
      }
    }
    for (std::size_t k = 0; k < n; ++k) stats[begin + k] = detail::finish_triangle_fill(s.fills[k]);
    begin = end;
  }
}

}  // namespace tavu::view3d
