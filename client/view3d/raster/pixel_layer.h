#pragma once
// The software pixel layer of the 3D view (ARGB words, row-major) with the
// pixel rules every raster routine shares: the colour word orders, the
// source-over blend with destination alpha, spans, columns, colour
// interpolation, dithered particle splats and the generation-stamped sample
// cache of the terrain stage. Nothing here resizes a layer or writes outside
// it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "client/ui2d/screen.h"

namespace tavu::view3d {

struct PixelLayer {
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB; 0 is empty
  std::size_t width = 0;
  std::size_t height = 0;
};

// Resizes to width x height (new pixels 0, existing words keep their place)
// and optionally clears; the owners of layers call it, the raster routines never.
void size_layer(PixelLayer& layer, std::size_t width, std::size_t height);
void clear_layer(PixelLayer& layer);

// The screen rectangle of the 3D viewport.
struct ViewportRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The screen preset whose sizes the marks drawn here take (brush, dots, glyphs).
  ui2d::Screen screen{};
  // max(x, x + width - 1) and likewise for rows, in 64 bits.
  std::int64_t last_column() const;
  std::int64_t last_row() const;
  bool operator==(const ViewportRect&) const = default;
};

// 0xAABBGGRR <-> 0xAARRGGBB.
constexpr std::uint32_t swap_red_blue(std::uint32_t c) {
  return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// Source over destination with destination alpha; exact integer rule.
std::uint32_t blend_over(std::uint32_t dst, std::uint32_t src);

// Layer coordinates, inclusive ends, ARGB colour.
void fill_layer_span(PixelLayer& layer, std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint32_t colour);
void fill_layer_column(PixelLayer& layer, std::int32_t x, std::int32_t y0, std::int32_t y1, std::uint32_t colour);

// Per-byte interpolation of two words, t clamped to [0, 1].
std::uint32_t lerp_argb(std::uint32_t a, std::uint32_t b, float t);

// One dithered particle at screen (x, y), tested against (never writing) the
// depth buffer of one f32 per viewport pixel; colour 0xAABBGGRR. Only the
// viewport rows [first_row, last_row] are written (a band of a pass).
// How far a particle of `size` pixels reaches either side of its centre.
inline std::int64_t splat_reach(std::int32_t size) { return size < 4 ? 1 : size / 2; }
void splat_particle(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x, std::int32_t y, float depth,
                    std::int32_t size_x, std::int32_t size_y, std::uint32_t colour, std::span<const float> depths,
                    std::int64_t first_row = INT64_MIN, std::int64_t last_row = INT64_MAX);

struct StampCell {
  std::uint32_t stamp = 0;
  std::uint32_t payload[3] = {0, 0, 0};
};

struct StampBuffer {
  std::vector<StampCell> cells;
  std::size_t width = 0;
  std::size_t height = 0;
  std::uint32_t generation = 0;
  std::uint32_t hits = 0;
  std::uint32_t misses = 0;
};

// Starts a new generation; a size change (or a cell count that cannot be
// held) makes fresh cells.
void reset_stamp_buffer(StampBuffer& buffer, std::size_t width, std::size_t height);

}  // namespace tavu::view3d
