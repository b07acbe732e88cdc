/*
 * Paints colour words into a row-major pixel layer by row, column and particle, and manages a grid
 * of cells that expire by generation number. The painting routines first cut their range to the
 * pixels that exist, then follow the rule of blend_over, taking shortcuts only where an opaque
 * colour or an empty pixel gives the same word. All state lives in the structs passed in, and
 * since blending depends on what is already there, the order of the paint calls shows in the
 * result.
 */
#include "client/view3d/raster/pixel_layer.h"

#include <algorithm>
#include <cmath>

#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

void size_layer(PixelLayer& layer, std::size_t width, std::size_t height) {
  // The word count is compared too, so a layer whose vector disagrees with its stated size is
  // resized even when width and height match.
  if (layer.width == width && layer.height == height && layer.pixels.size() == width * height) return;
  layer.pixels.resize(width * height, 0u);
  layer.width = width;
  layer.height = height;
}

void clear_layer(PixelLayer& layer) { std::fill(layer.pixels.begin(), layer.pixels.end(), 0u); }

// An empty rectangle cannot be told from one a pixel wide here: with x = 10, widths 0 and 1 both
// give 10.
std::int64_t ViewportRect::last_column() const { return std::max<std::int64_t>(x, std::int64_t{x} + width - 1); }
std::int64_t ViewportRect::last_row() const { return std::max<std::int64_t>(y, std::int64_t{y} + height - 1); }

std::uint32_t blend_over(std::uint32_t dst, std::uint32_t src) {
  const std::uint32_t a = src >> 24;
  if (a == 0) return dst;
  if (a == 255) return src;
  const std::uint32_t da = dst >> 24;
  if (da == 0) return src;
  // Colours are not premultiplied, so the destination weighs in by its alpha times what the source
  // lets through, scaled by 255. With both alphas 128, h is 16256 and out_a 192; source red 255
  // over red 0 gives 32736 / 192 = 170.
  const std::uint32_t h = da * (255 - a);
  const std::uint32_t out_a = a + (h + 127) / 255;
  std::uint32_t out = out_a << 24;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const std::uint32_t s = (src >> shift) & 0xFF;
    const std::uint32_t d = (dst >> shift) & 0xFF;
    std::uint32_t v = (s * a + (d * h) / 255 + out_a / 2) / out_a;
    // Rounding out_a down can push a channel past its byte: source alpha 128 over destination
    // alpha 1, both channels 255, gives 32831 / 128 = 256, which would spill into the next
    // channel.
    if (v > 255) v = 255;
    out |= v << shift;
  }
  return out;
}

namespace {

// Stores or blends `count` words from `p`; the alpha case is decided by the caller.
inline void paint_run(std::uint32_t* p, std::size_t count, std::uint32_t colour) {
  // Alpha is the top byte, so this one comparison holds exactly when alpha is 255.
  if (colour >= 0xFF000000u) {
    std::fill_n(p, count, colour);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) p[i] = (p[i] >> 24) == 0 ? colour : blend_over(p[i], colour);
}

}  // namespace

void fill_layer_span(PixelLayer& layer, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t colour) {
  // A negative x1 has to leave here, because the cast to size_t below would turn it into a huge
  // column and paint the whole row.
  if (x0 > x1 || x1 < 0 || y < 0 || layer.width == 0) return;
  if (static_cast<std::int64_t>(x0) >= static_cast<std::int64_t>(layer.width)) return;
  if (static_cast<std::size_t>(y) >= layer.height) return;
  if ((colour >> 24) == 0) return;
  const std::size_t first = x0 < 0 ? 0 : static_cast<std::size_t>(x0);
  std::size_t last = std::min<std::size_t>(static_cast<std::size_t>(x1), layer.width - 1);
  // A layer may hold fewer words than its size says: only the pixels it
  // holds are painted, up to the end of its words.
  std::size_t row = 0;
  if (__builtin_mul_overflow(static_cast<std::size_t>(y), layer.width, &row) || row >= layer.pixels.size()) return;
  // The row >= size exit above keeps this subtraction from wrapping. With width 4, 10 words and y
  // = 2, the row starts at word 8 and last becomes at most 1.
  last = std::min(last, layer.pixels.size() - row - 1);
  if (first > last) return;
  paint_run(layer.pixels.data() + row + first, last - first + 1, colour);
}

void fill_layer_column(PixelLayer& layer, std::int32_t x, std::int32_t y0, std::int32_t y1, std::uint32_t colour) {
  if (y0 > y1 || y1 < 0 || x < 0 || layer.height == 0) return;
  if (static_cast<std::int64_t>(y0) >= static_cast<std::int64_t>(layer.height)) return;
  if (static_cast<std::size_t>(x) >= layer.width) return;
  if ((colour >> 24) == 0) return;
  const std::size_t first = y0 < 0 ? 0 : static_cast<std::size_t>(y0);
  const std::size_t last = std::min<std::size_t>(static_cast<std::size_t>(y1), layer.height - 1);
  for (std::size_t r = first; r <= last; ++r) {
    std::size_t i = 0;
    if (__builtin_mul_overflow(r, layer.width, &i) || __builtin_add_overflow(i, static_cast<std::size_t>(x), &i) ||
        i >= layer.pixels.size()) {
      // The index grows with r, so once one row is past the end all later ones are too.
      break;
    }
    std::uint32_t& p = layer.pixels[i];
    p = colour >= 0xFF000000u ? colour : ((p >> 24) == 0 ? colour : blend_over(p, colour));
  }
}

std::uint32_t lerp_argb(std::uint32_t a, std::uint32_t b, float t) {
  t = fmin_ign(fmax_ign(t, 0.0f), 1.0f);
  if (t <= 0.0f) return a;
  if (t >= 1.0f) return b;
  std::uint32_t out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    // Signed, so that a falling channel gives a negative difference: 20 towards 10 at t = 0.25 is
    // 17.5, rounded to 18.
    const std::int32_t ak = static_cast<std::int32_t>((a >> shift) & 0xFF);
    const std::int32_t bk = static_cast<std::int32_t>((b >> shift) & 0xFF);
    const float prod = static_cast<float>(bk - ak) * t;
    const float v = std::round(prod + static_cast<float>(ak));
    const float c = fclamp(v, 0.0f, 255.0f);
    out |= static_cast<std::uint32_t>(sat_i32(c)) << shift;
  }
  return out;
}

void splat_particle(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x, std::int32_t y, float depth,
                    std::int32_t size_x, std::int32_t size_y, std::uint32_t colour, std::span<const float> depths,
                    std::int64_t first_row, std::int64_t last_row) {
  const std::int64_t lx = std::int64_t{x} - viewport.x;
  const std::int64_t ly = std::int64_t{y} - viewport.y;
  const std::int64_t sx = size_x < 2 ? 1 : size_x;
  const std::int64_t sy = size_y < 2 ? 1 : size_y;
  const std::int64_t rx = splat_reach(size_x), ry = splat_reach(size_y);
  const std::int64_t max_c = viewport.width == 0 ? 0 : std::int64_t{viewport.width} - 1;
  const std::int64_t max_r = viewport.height == 0 ? 0 : std::int64_t{viewport.height} - 1;
  const std::int64_t c0 = std::max<std::int64_t>(lx - rx, 0), c1 = std::min<std::int64_t>(lx + rx, max_c);
  const std::int64_t r0 = std::max<std::int64_t>({ly - ry, 0, first_row});
  const std::int64_t r1 = std::min<std::int64_t>({ly + ry, max_r, last_row});
  if (c0 > c1 || r0 > r1) return;
  // Bounds the sum of column and row distance, which cuts the box to a diamond: size 8 x 8 reaches
  // 4 each way but stops below distance 6, dropping the corners at 8.
  const std::int64_t limit = sx / 2 + sy / 4;
  const std::uint32_t argb = swap_red_blue(colour);
  for (std::int64_t r = r0; r <= r1; ++r) {
    for (std::int64_t c = c0; c <= c1; ++c) {
      // The checkerboard is tied to viewport coordinates, not to the particle's centre, so
      // overlapping particles fill the same pixels and leave the same gaps.
      if (((c + r) & 1) != 0) continue;
      const std::int64_t dist = (c > lx ? c - lx : lx - c) + (r > ly ? r - ly : ly - r);
      if (dist >= limit) continue;
      const std::uint64_t d = static_cast<std::uint64_t>(r) * viewport.width + static_cast<std::uint64_t>(c);
      if (d >= depths.size()) continue;
      // Written as a negated comparison so that a NaN on either side skips the pixel. A particle
      // may lie up to 64 behind the stored depth.
      if (!(depth <= depths[d] + 64.0f)) continue;
      const std::uint64_t i = static_cast<std::uint64_t>(r) * layer.width + static_cast<std::uint64_t>(c);
      if (i >= layer.pixels.size()) continue;
      layer.pixels[i] = blend_over(layer.pixels[i], argb);
    }
  }
}

void reset_stamp_buffer(StampBuffer& buffer, std::size_t width, std::size_t height) {
  std::size_t count = 0;
  const bool overflow = __builtin_mul_overflow(width, height, &count);
  buffer.hits = 0;
  buffer.misses = 0;
  if (!overflow && width == buffer.width && height == buffer.height && buffer.cells.size() == count) {
    // Moving the generation on makes the stamps of earlier generations stale without touching the
    // cells.
    buffer.generation += 1;
    // After the counter wraps, old stamps could match reused numbers, so they are all zeroed and
    // counting restarts at 1, which no zeroed cell equals.
    if (buffer.generation == 0) {
      for (auto& cell : buffer.cells) cell.stamp = 0;
      buffer.generation = 1;
    }
    return;
  }
  buffer.width = width;
  buffer.height = height;
  buffer.generation = 1;
  // A grid too large to hold gets no cells: every lookup then misses instead
  // of the allocation failing.
  constexpr std::size_t kMaxCells = std::size_t{1} << 28;
  // A grid of 16384 x 16384 is exactly the limit and still gets its cells.
  if (overflow || count > kMaxCells) {
    buffer.cells.clear();
    return;
  }
  buffer.cells.assign(count, StampCell{});
}

}  // namespace tavu::view3d
