#include "client/view3d/raster/polygon_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "client/view3d/raster/polygon_row_spans.h"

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

// Below this much drawing a run is not worth handing to other threads.
constexpr double kPoolPixels = 32768;
// Triangles a set-up task takes at a time.
constexpr std::size_t kSetUpChunk = 256;

}  // namespace

void fill_triangle_list(TriangleListScratch& s, PixelLayer& layer, const ViewportRect& viewport,
                        std::span<const ScreenTriangle> triangles,
                        std::span<const std::optional<TerrainHorizonClip>> clips, std::size_t depth_stride,
                        std::span<float> depth_buffer, bool terrain_mode, std::span<RowFillStats> stats,
                        RenderPool* pool, CoverageSet* coverage) {
  std::size_t count = std::min(triangles.size(), stats.size());
  if (!clips.empty()) count = std::min(count, clips.size());
  const auto one = [&](std::size_t i) {
    const ScreenTriangle& t = triangles[i];
    const float depths[3] = {t.depths[1], t.depths[2], t.depths[3]};
    stats[i] = fill_polygon_rows(layer, viewport, t.vertices, depths, paint_of(t), t.subpixel, depth_stride,
                                 depth_buffer, clip_of(clips, i), terrain_mode, coverage);
  };
  const unsigned threads = pool != nullptr ? pool->threads() : 1;
  const std::uint64_t view_pixels = std::uint64_t{viewport.width} * viewport.height;
  if (viewport.width == 0 || (threads == 1 && view_pixels * 8 <= kCachedBytes)) {
    for (std::size_t i = 0; i < count; ++i) one(i);
    return;
  }
  std::int64_t band =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(kBandBytes / (std::uint64_t{viewport.width} * 8)), 8, 256);
  if (threads > 1) {
    // A few bands per thread, so that threads whose bands are empty sky take more.
    const std::int64_t share = (std::int64_t{viewport.height} + threads * 4 - 1) / (threads * 4);
    band = std::clamp<std::int64_t>(share, 4, band);
  }
  const std::int64_t bands = (std::int64_t{viewport.height} + band - 1) / band;
  // Bands start at `origin`; a run on several threads cuts only the rows its
  // triangles reach, so small far drawings are still shared out.
  std::int64_t origin = viewport.y;
  const auto band_of = [&](std::int64_t row) {
    return std::clamp<std::int64_t>((row - origin) / band - (row < origin ? 1 : 0), 0, bands - 1);
  };
  if (s.parts.size() < static_cast<std::size_t>(bands)) s.parts.resize(static_cast<std::size_t>(bands));
  if (coverage != nullptr && s.touched.size() < static_cast<std::size_t>(bands)) {
    s.touched.resize(static_cast<std::size_t>(bands));
  }
  for (std::size_t begin = 0; begin < count;) {
    const std::size_t end = std::min(count, begin + kRunLength);
    // Bands pay off only where the run draws over the layer more than once,
    // other threads only where it draws enough.
    double area = 0;
    for (std::size_t i = begin; i < end; ++i) area += box_pixels(triangles[i], viewport);
    const bool shared = threads > 1 && area >= kPoolPixels;
    // A coverage set drawn on one thread keeps its first marks in list order.
    if (!shared && (threads > 1 || coverage != nullptr || area < 1.5 * static_cast<double>(view_pixels))) {
      for (std::size_t i = begin; i < end; ++i) one(i);
      begin = end;
      continue;
    }
    const std::size_t n = end - begin;
    s.fills.resize(n);
    const auto set_up = [&](std::size_t k) {
      const ScreenTriangle& t = triangles[begin + k];
      const float depths[3] = {t.depths[1], t.depths[2], t.depths[3]};
      detail::prepare_triangle_fill(s.fills[k], layer, viewport, t.vertices, depths, paint_of(t), t.subpixel,
                                    depth_stride, depth_buffer, clip_of(clips, begin + k), terrain_mode, coverage,
                                    false);
    };
    if (shared) {
      pool->run((n + kSetUpChunk - 1) / kSetUpChunk, [&](std::size_t chunk) {
        for (std::size_t k = chunk * kSetUpChunk; k < std::min(n, (chunk + 1) * kSetUpChunk); ++k) set_up(k);
      });
    } else {
      for (std::size_t k = 0; k < n; ++k) set_up(k);
    }
    if (shared) {
      std::int64_t top = INT64_MAX, bottom = INT64_MIN;
      for (std::size_t k = 0; k < n; ++k) {
        if (!s.fills[k].walking) continue;
        top = std::min(top, s.fills[k].draw_first);
        bottom = std::max(bottom, s.fills[k].draw_last);
      }
      if (top <= bottom) {
        origin = top;
        band = std::max<std::int64_t>(4, (bottom - top) / bands + 1);
      }
    }
    s.band_starts.assign(static_cast<std::size_t>(bands) + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
      const detail::TriangleFill& f = s.fills[k];
      if (!f.walking) continue;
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
    const auto walk_band = [&](std::size_t b) {
      // The outer bands also take the rows beyond the viewport, so every
      // row of a triangle is walked exactly once.
      const auto bi = static_cast<std::int64_t>(b);
      const std::int64_t from = bi == 0 ? INT64_MIN : origin + bi * band;
      const std::int64_t to = bi == bands - 1 ? INT64_MAX : origin + (bi + 1) * band - 1;
      const auto first = s.band_starts[b];
      const auto last = s.band_starts[b + 1];
      std::vector<TriangleListScratch::BandPart>& parts = s.parts[b];
      parts.clear();
      // Marks of the band's rows are the band's alone; its first marks go to
      // its own list.
      std::vector<std::size_t>* touched = coverage != nullptr ? &s.touched[b] : nullptr;
      if (touched != nullptr) touched->clear();
      for (std::uint32_t m = first; m < last; ++m) {
        if (m + 2 < last) detail::prefetch_triangle_fill(s.fills[s.members[m + 2]]);
        detail::TriangleFill& f = s.fills[s.members[m]];
        // A triangle's first band counts into the triangle; a later band
        // counts apart while other threads may be walking its other rows.
        if (!shared || band_of(f.draw_first) == bi) {
          f.progress.row_bounded = shared;
          f.progress.touched = touched;
          detail::walk_triangle_rows(f, f.progress, viewport, depth_stride, depth_buffer, from, to);
        } else {
          parts.push_back({s.members[m], {}});
          parts.back().progress.row_bounded = true;
          parts.back().progress.touched = touched;
          detail::walk_triangle_rows(f, parts.back().progress, viewport, depth_stride, depth_buffer, from, to);
        }
      }
    };
    if (shared) {
      pool->run(static_cast<std::size_t>(bands), walk_band);
      for (std::size_t b = 0; b < static_cast<std::size_t>(bands); ++b) {
        for (const TriangleListScratch::BandPart& p : s.parts[b])
          detail::add_fill_progress(s.fills[p.triangle].progress, p.progress);
        if (coverage != nullptr)
          coverage->touched.insert(coverage->touched.end(), s.touched[b].begin(), s.touched[b].end());
      }
    } else {
      for (std::size_t b = 0; b < static_cast<std::size_t>(bands); ++b) walk_band(b);
    }
    for (std::size_t k = 0; k < n; ++k) stats[begin + k] = detail::finish_triangle_fill(s.fills[k]);
    begin = end;
  }
}

}  // namespace tavu::view3d
