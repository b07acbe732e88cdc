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

// Triangles a set-up, membership or finishing task takes at a time: about
// two tasks per thread, so that the main thread does not wait long for the
// last, but never so few triangles that handing them over costs more.
constexpr std::size_t kMinChunk = 32;
constexpr std::size_t kMaxChunk = 256;
constexpr std::size_t kMaxChunks = (kRunLength + kMinChunk - 1) / kMinChunk;
std::size_t chunk_size(std::size_t n, unsigned threads) {
  return std::clamp<std::size_t>((n + threads * 2 - 1) / (threads * 2), kMinChunk, kMaxChunk);
}

// Below this much drawing a run is not worth handing to other threads.
constexpr double kPoolPixels = 32768;

// What a band's walk of one triangle costs beside its pixels, in pixels:
// about a microsecond of setting up and clipping the triangle's rows there
// against some 1.5 ns a pixel on an 8-core machine.
constexpr float kVisitPixels = 600;

// Whether the bounding boxes of `triangles` cover at least `enough` pixels
// of the viewport. The partial sums only grow, so stopping once they reach
// `enough` gives the answer the whole sum gives.
bool boxes_reach(std::span<const ScreenTriangle> triangles, const ViewportRect& viewport, double enough) {
  double area = 0;
  for (const ScreenTriangle& t : triangles) {
    area += box_pixels(t, viewport);
    if (area >= enough) return true;
  }
  return false;
}

// The columns of the viewport that the triangle's box spans (0 where a
// coordinate is not finite).
float row_span_width(const ScreenVertex (&v)[3], const ViewportRect& viewport) {
  const float x0 = std::max(std::min({v[0].x, v[1].x, v[2].x}), static_cast<float>(viewport.x));
  const float x1 =
      std::min(std::max({v[0].x, v[1].x, v[2].x}), static_cast<float>(viewport.x) + static_cast<float>(viewport.width));
  return std::isfinite(x0) && std::isfinite(x1) && x1 > x0 ? x1 - x0 : 0.0f;
}

}  // namespace

void fill_triangle_list(TriangleListScratch& scratch, PixelLayer& layer, const ViewportRect& viewport,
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
  TriangleListScratch& s = scratch;
  if (s.chunks.size() < kMaxChunks) s.chunks.resize(kMaxChunks);
  if (coverage != nullptr && s.touched.size() < static_cast<std::size_t>(bands)) {
    s.touched.resize(static_cast<std::size_t>(bands));
  }
  for (std::size_t begin = 0; begin < count;) {
    const std::size_t end = std::min(count, begin + kRunLength);
    const std::span<const ScreenTriangle> run = triangles.subspan(begin, end - begin);
    // Bands pay off only where the run draws over the layer more than once,
    // other threads only where it draws enough: its pixels, and each
    // triangle's set-up and walk (a few hundred small triangles spread over
    // a large layer, aircraft far off, cost more than their pixels say). A
    // coverage set drawn on one thread keeps its first marks in list order.
    const double enough = kPoolPixels - static_cast<double>(kVisitPixels) * static_cast<double>(run.size());
    const bool shared = threads > 1 && (enough <= 0 || boxes_reach(run, viewport, enough));
    if (!shared &&
        (threads > 1 || coverage != nullptr || !boxes_reach(run, viewport, 1.5 * static_cast<double>(view_pixels)))) {
      for (std::size_t i = begin; i < end; ++i) one(i);
      begin = end;
      continue;
    }
    RenderPool* helpers = shared ? pool : nullptr;
    const std::size_t n = run.size();
    if (s.fills.size() < n) s.fills.resize(n);
    if (s.first_part.size() < n) s.first_part.resize(n);
    const std::size_t per_chunk = chunk_size(n, threads);
    const std::size_t chunks = (n + per_chunk - 1) / per_chunk;
    run_chunks(helpers, chunks, n, [&](std::size_t c, std::size_t first, std::size_t last) {
      TriangleListScratch::ChunkRecord& chunk = s.chunks[c];
      chunk.top = INT64_MAX;
      chunk.bottom = INT64_MIN;
      for (std::size_t k = first; k < last; ++k) {
        const ScreenTriangle& t = run[k];
        const float depths[3] = {t.depths[1], t.depths[2], t.depths[3]};
        detail::TriangleFill& f = s.fills[k];
        if (detail::prepare_triangle_fill(f, layer, viewport, t.vertices, depths, paint_of(t), t.subpixel, depth_stride,
                                          depth_buffer, clip_of(clips, begin + k), terrain_mode, coverage, false)) {
          chunk.top = std::min(chunk.top, f.draw_first);
          chunk.bottom = std::max(chunk.bottom, f.draw_last);
        }
      }
    });
    if (shared) {
      std::int64_t top = INT64_MAX, bottom = INT64_MIN;
      for (std::size_t c = 0; c < chunks; ++c) {
        top = std::min(top, s.chunks[c].top);
        bottom = std::max(bottom, s.chunks[c].bottom);
      }
      if (top <= bottom) {
        origin = top;
        band = std::max<std::int64_t>(4, (bottom - top) / bands + 1);
      }
    }
    // Each chunk lists its triangles band by band and gives every later band
    // of a triangle (one drawn by other threads than its first) a slot of its own.
    run_chunks(helpers, chunks, n, [&](std::size_t c, std::size_t first, std::size_t last) {
      TriangleListScratch::ChunkRecord& chunk = s.chunks[c];
      chunk.band_starts.assign(static_cast<std::size_t>(bands) + 1, 0);
      if (shared) chunk.band_work.assign(static_cast<std::size_t>(bands), 0.0f);
      std::uint32_t slots = 0;
      for (std::size_t k = first; k < last; ++k) {
        const detail::TriangleFill& f = s.fills[k];
        if (!f.walking) continue;
        const std::int64_t b0 = band_of(f.draw_first), b1 = band_of(f.draw_last);
        for (std::int64_t b = b0; b <= b1; ++b) ++chunk.band_starts[static_cast<std::size_t>(b) + 1];
        s.first_part[k] = slots;
        if (shared && b1 > b0) slots += static_cast<std::uint32_t>(b1 - b0);
        if (shared) {
          // Half the width of its box on each row it has in the band.
          const float half_width = 0.5f * row_span_width(f.vertices, viewport);
          for (std::int64_t b = b0; b <= b1; ++b) {
            const std::int64_t rows =
                std::min(f.draw_last, origin + (b + 1) * band - 1) - std::max(f.draw_first, origin + b * band) + 1;
            chunk.band_work[static_cast<std::size_t>(b)] +=
                kVisitPixels + half_width * static_cast<float>(std::max<std::int64_t>(rows, 1));
          }
        }
      }
      for (std::size_t b = 0; b < static_cast<std::size_t>(bands); ++b) {
        chunk.band_starts[b + 1] += chunk.band_starts[b];
      }
      if (chunk.members.size() < chunk.band_starts.back()) chunk.members.resize(chunk.band_starts.back());
      if (chunk.parts.size() < slots) chunk.parts.resize(slots);
      std::vector<std::uint32_t>& next = chunk.band_starts;  // advanced while filling, then restored
      for (std::size_t k = first; k < last; ++k) {
        const detail::TriangleFill& f = s.fills[k];
        if (!f.walking) continue;
        for (std::int64_t b = band_of(f.draw_first); b <= band_of(f.draw_last); ++b)
          chunk.members[next[static_cast<std::size_t>(b)]++] = static_cast<std::uint32_t>(k);
      }
      for (std::size_t b = static_cast<std::size_t>(bands); b > 0; --b) next[b] = next[b - 1];
      next[0] = 0;
    });
    const auto walk_band = [&](std::size_t b) {
      // The outer bands also take the rows beyond the viewport, so every
      // row of a triangle is walked exactly once.
      const auto bi = static_cast<std::int64_t>(b);
      const std::int64_t from = bi == 0 ? INT64_MIN : origin + bi * band;
      const std::int64_t to = bi == bands - 1 ? INT64_MAX : origin + (bi + 1) * band - 1;
      // Marks of the band's rows are the band's alone; its first marks go to
      // its own list.
      CoveredList* touched = coverage != nullptr ? &s.touched[b] : nullptr;
      if (touched != nullptr) touched->clear();
      for (std::size_t c = 0; c < chunks; ++c) {
        TriangleListScratch::ChunkRecord& chunk = s.chunks[c];
        const std::uint32_t first = chunk.band_starts[b], last = chunk.band_starts[b + 1];
        for (std::uint32_t m = first; m < last; ++m) {
          if (m + 2 < last) detail::prefetch_triangle_fill(s.fills[chunk.members[m + 2]]);
          const std::uint32_t k = chunk.members[m];
          detail::TriangleFill& f = s.fills[k];
          // A triangle's first band counts into the triangle; a later band
          // counts into its own slot while other threads may be walking its
          // other rows.
          const std::int64_t b0 = band_of(f.draw_first);
          detail::FillProgress* progress = &f.progress;
          if (shared && b0 != bi) {
            progress = &chunk.parts[s.first_part[k] + static_cast<std::uint32_t>(bi - b0 - 1)];
            *progress = detail::FillProgress{};
          }
          progress->row_bounded = shared;
          progress->touched = touched;
          detail::walk_triangle_rows(f, *progress, viewport, depth_stride, depth_buffer, from, to);
        }
      }
    };
    if (!shared) {
      for (std::size_t b = 0; b < static_cast<std::size_t>(bands); ++b) walk_band(b);
      for (std::size_t k = 0; k < n; ++k) stats[begin + k] = detail::finish_triangle_fill(s.fills[k]);
      begin = end;
      continue;
    }
    // The bands with the most to draw go first, so that no thread is left
    // with a long one while the others have finished.
    s.band_work.assign(static_cast<std::size_t>(bands), 0.0f);
    for (std::size_t c = 0; c < chunks; ++c) {
      for (std::size_t b = 0; b < static_cast<std::size_t>(bands); ++b) s.band_work[b] += s.chunks[c].band_work[b];
    }
    s.band_order.resize(static_cast<std::size_t>(bands));
    for (std::size_t b = 0; b < s.band_order.size(); ++b) s.band_order[b] = static_cast<std::uint32_t>(b);
    std::stable_sort(s.band_order.begin(), s.band_order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return s.band_work[a] > s.band_work[b]; });
    pool->run(static_cast<std::size_t>(bands), [&](std::size_t task) { walk_band(s.band_order[task]); });
    // The bands' first marks join the coverage set's list in band order.
    if (coverage != nullptr) {
      s.joined_at.resize(static_cast<std::size_t>(bands));
      std::size_t joined = coverage->touched.size();
      for (std::size_t b = 0; b < static_cast<std::size_t>(bands); ++b) {
        s.joined_at[b] = joined;
        joined += s.touched[b].size();
      }
      coverage->touched.resize(joined);
    }
    // Then each triangle joins its later bands' counts in row order.
    const std::size_t joins = coverage != nullptr ? static_cast<std::size_t>(bands) : 0;
    pool->run(chunks + joins, [&](std::size_t task) {
      if (task >= chunks) {
        const CoveredList& marks = s.touched[task - chunks];
        std::copy(marks.begin(), marks.end(),
                  coverage->touched.begin() + static_cast<std::ptrdiff_t>(s.joined_at[task - chunks]));
        return;
      }
      const TriangleListScratch::ChunkRecord& chunk = s.chunks[task];
      const ChunkRange range = chunk_range(n, chunks, task);
      for (std::size_t k = range.first; k < range.end; ++k) {
        detail::TriangleFill& f = s.fills[k];
        if (f.walking) {
          const std::int64_t parts = band_of(f.draw_last) - band_of(f.draw_first);
          for (std::int64_t j = 0; j < parts; ++j)
            detail::add_fill_progress(f.progress, chunk.parts[s.first_part[k] + static_cast<std::uint32_t>(j)]);
        }
        stats[begin + k] = detail::finish_triangle_fill(f);
      }
    });
    begin = end;
  }
}

}  // namespace tavu::view3d
