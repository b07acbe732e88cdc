/*
 * Builds the overlay marks from whole pixels: reticle layout, thick lines, circles, square
 * outlines and diamonds, plus the flattening of pixel sets and maps into vectors. Coordinates are
 * computed in 64 bits and narrowed through clamp_screen, so a mark near the limits is squeezed
 * against them and does not wrap around. The drawing functions stop at the first canvas error and
 * return it. Except for the diamond, which sets its own colour, they use the draw colour the
 * caller has set.
 */
#include "client/view3d/overlays/overlay_marks.h"

#include <algorithm>
#include <cmath>

#include "client/ui2d/screen.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

namespace {

// One row per screen preset, in the order of screen_preset_index. The values are positional, so
// reordering the fields of ReticleStyle would silently change their meaning.
constexpr std::array<ReticleStyle, ui2d::kScreenPresetCount> kStyles{
    {{14, 22, 1, 11}, {22, 35, 2, 18}, {28, 44, 2, 22}, {42, 66, 3, 33}}};

PixelPoint clamped(std::int64_t x, std::int64_t y) { return {clamp_screen(x), clamp_screen(y)}; }

int to_int(std::int64_t v) { return clamp_screen(v); }

}  // namespace

ReticleStyle reticle_style(std::uint8_t preset) { return kStyles[ui2d::screen_preset_index(preset)]; }

ReticleShape reticle_shape(std::int32_t x, std::int32_t y, std::uint8_t preset) {
  const ReticleStyle s = reticle_style(preset);
  const std::int64_t cx = x;
  const std::int64_t cy = y;
  ReticleShape shape;
  // The strokes run left, right, above and below the centre, each between the inner and outer
  // distance, which leaves the middle open.
  shape.strokes = {ReticleStroke{clamped(cx - s.outer, cy), clamped(cx - s.inner, cy)},
                   ReticleStroke{clamped(cx + s.inner, cy), clamped(cx + s.outer, cy)},
                   ReticleStroke{clamped(cx, cy - s.outer), clamped(cx, cy - s.inner)},
                   ReticleStroke{clamped(cx, cy + s.inner), clamped(cx, cy + s.outer)}};
  shape.centre_marks = {clamped(cx, cy - s.dot), clamped(cx - s.dot, cy), clamped(cx, cy), clamped(cx + s.dot, cy),
                        clamped(cx, cy + s.dot)};
  shape.ring_radius = static_cast<std::uint32_t>(s.ring);
  shape.glow_ring_thickness = s.dot;
  shape.stroke_thickness = s.dot;
  // Zero makes circle_points return a bare outline; the dot size is still applied when
  // draw_circle_points stamps each point.
  shape.core_ring_thickness = 0;
  return shape;
}

ui2d::DrawResult draw_thick_line(ui2d::Canvas2D& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                 std::int32_t y1, std::int32_t thickness) {
  const std::int64_t t = std::max(thickness, 1);
  // The copies are spread around the given line, with the extra one of an even thickness on the
  // higher coordinate: 2 gives offsets 0 and 1, 3 gives -1 to 1. A thickness below 1 counts as 1.
  const std::int64_t first = -((t - 1) / 2);
  const std::int64_t last = t / 2;
  if (y0 == y1) {
    for (std::int64_t k = first; k <= last; ++k) {
      if (auto r = canvas.line(x0, to_int(y0 + k), x1, to_int(y0 + k)); !r) return r;
    }
    return {};
  }
  if (x0 == x1) {
    for (std::int64_t k = first; k <= last; ++k) {
      if (auto r = canvas.line(to_int(x0 + k), y0, to_int(x0 + k), y1); !r) return r;
    }
    return {};
  }
  // A slanted line is drawn once whatever the thickness, which is also how the sides of a diamond
  // come out.
  return canvas.line(x0, y0, x1, y1);
}

std::vector<PixelPoint> circle_points(std::int32_t x, std::int32_t y, std::int32_t radius, std::int32_t thickness) {
  std::vector<PixelPoint> out;
  const std::int64_t cx = x;
  const std::int64_t cy = y;
  // Below thickness 1 the result is a midpoint-circle outline, otherwise a filled band. Radius 0
  // gives just the centre here, and a negative radius gives no points.
  if (thickness < 1) {
    if (radius < 0) return out;
    const auto add = [&](std::int64_t px, std::int64_t py) {
      const PixelPoint p = clamped(px, py);
      // Octants meet at shared points; the list stays distinct.
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    };
    std::int64_t ox = 0;
    std::int64_t oy = radius;
    // The sign of e tells whether the next step keeps oy or moves it inwards. For radius 3 it
    // starts at -2 and the walk visits (0,3), (1,3) and (2,2), each mirrored into the eight
    // octants.
    std::int64_t e = 1 - std::int64_t{radius};
    while (oy >= ox) {
      add(cx + oy, cy + ox);
      add(cx + ox, cy + oy);
      add(cx - ox, cy + oy);
      add(cx - oy, cy + ox);
      add(cx - oy, cy - ox);
      add(cx - ox, cy - oy);
      add(cx + ox, cy - oy);
      add(cx + oy, cy - ox);
      ox += 1;
      if (e < 0) {
        e += 2 * ox + 1;
      } else {
        oy -= 1;
        e += 2 * (ox - oy) + 1;
      }
    }
    return out;
  }
  // The band reaches the thickness to both sides of the radius, borders included: radius 11 with
  // thickness 1 keeps squared distances from 100 to 144. A thickness of at least the radius fills
  // the whole disc.
  const std::int64_t inner = std::max<std::int64_t>(std::int64_t{radius} - thickness, 0);
  const std::int64_t outer = std::int64_t{radius} + thickness;
  if (outer < 0) return out;
  const std::int64_t inner_sq = inner * inner;
  const std::int64_t outer_sq = outer * outer;
  // Every (i, j) is visited once, so the ring's points are distinct unless
  // the clamp folds them together at the edge of the coordinate range.
  const bool may_fold =
      cx - outer < kScreenMin || cx + outer > kScreenMax || cy - outer < kScreenMin || cy + outer > kScreenMax;
  for (std::int64_t j = -outer; j <= outer; ++j) {
    for (std::int64_t i = -outer; i <= outer; ++i) {
      const std::int64_t d = i * i + j * j;
      if (d < inner_sq || d > outer_sq) continue;
      const PixelPoint p = clamped(cx + i, cy + j);
      if (may_fold && std::find(out.begin(), out.end(), p) != out.end()) continue;
      out.push_back(p);
    }
  }
  return out;
}

ui2d::DrawResult draw_circle_points(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::int32_t radius,
                                    std::int32_t thickness, std::uint8_t preset) {
  const std::int32_t d = reticle_style(preset).dot;
  // Places each d by d square as draw_thick_line places its copies: size 2 covers the point and
  // the next pixel, size 3 one pixel on either side.
  const std::int32_t back = (d - 1) / 2;
  // One batched fill: the squares overlap, and the renderer blends them one
  // after another in this order as separate fills would.
  std::vector<SDL_Rect> squares;
  for (const PixelPoint& p : circle_points(x, y, radius, thickness)) {
    squares.push_back({to_int(std::int64_t{p.x} - back), to_int(std::int64_t{p.y} - back), d, d});
  }
  if (squares.empty()) return {};
  return canvas.fill_rects(squares);
}

ui2d::DrawResult draw_square_outline(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::int32_t size,
                                     std::int32_t thickness) {
  const std::int64_t n = std::max(size, 1);
  const std::int64_t h = (n - 1) / 2;
  // Works out to exactly n pixels. An even size has its extra pixel to the right and below: size
  // 14 spans x-6 to x+7.
  const std::int64_t side = h + n / 2 + 1;
  // A thickness beyond the side would push the bars outside the square; at the limit they fill it.
  const std::int64_t w = std::clamp<std::int64_t>(thickness, 1, side);
  const int left = to_int(std::int64_t{x} - h);
  const int top = to_int(std::int64_t{y} - h);
  const int s = static_cast<int>(side);
  const int t = static_cast<int>(w);
  // The bars run the full side, so each corner is covered by two of them and is blended twice when
  // the mode is not opaque.
  const SDL_Rect bars[4] = {{left, top, s, t},
                            {left, to_int(std::int64_t{y} + n / 2 - w + 1), s, t},
                            {left, top, t, s},
                            {to_int(std::int64_t{x} + n / 2 - w + 1), top, t, s}};
  for (const SDL_Rect& bar : bars) {
    if (auto r = canvas.fill_rect(bar); !r) return r;
  }
  return {};
}

ui2d::DrawResult draw_faded_diamond(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::int32_t half_size,
                                    std::int32_t thickness, std::uint32_t colour, float fade) {
  ui2d::CanvasColor c = ui2d::color_from_word(colour);
  // The fade scales only the alpha of the colour word: 128 at fade 0.5 becomes 64. The colour set
  // here stays on the canvas afterwards.
  const float alpha = std::round(static_cast<float>(c.a) * fclamp(fade, 0.0f, 1.0f));
  c.a = static_cast<std::uint8_t>(std::clamp(sat_i32(alpha), 0, 255));
  if (auto r = canvas.set_draw_color(c); !r) return r;
  const std::int64_t s = half_size;
  const PixelPoint top = clamped(x, y - s);
  const PixelPoint right = clamped(x + s, y);
  const PixelPoint bottom = clamped(x, y + s);
  const PixelPoint left = clamped(x - s, y);
  // The top is repeated so that the fourth line closes the outline.
  const PixelPoint path[5] = {top, right, bottom, left, top};
  for (int i = 0; i < 4; ++i) {
    if (auto r = draw_thick_line(canvas, path[i].x, path[i].y, path[i + 1].x, path[i + 1].y, thickness); !r) return r;
  }
  return {};
}

// Empties the caller's set in place once its points are copied. Distinct points outside the screen
// range can clamp to the same pixel, so the result may hold duplicates.
std::vector<PixelPoint> collect_pixel_set(PixelSet&& set) {
  std::vector<PixelPoint> out;
  out.reserve(std::max<std::size_t>(set.size(), 4));
  for (const PixelPoint& p : set) out.push_back(clamped(p.x, p.y));
  set.clear();
  return out;
}

// Works like collect_pixel_set but keeps each value with its point; entries that clamp to one
// pixel stay separate and are not merged.
std::vector<PixelValue> collect_pixel_map(PixelMap&& map) {
  std::vector<PixelValue> out;
  out.reserve(std::max<std::size_t>(map.size(), 4));
  for (const auto& [p, v] : map) out.push_back({clamped(p.x, p.y), v});
  map.clear();
  return out;
}

}  // namespace tavu::view3d
