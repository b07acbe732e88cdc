/*
 * Paints the background of a 3D view into a pixel layer and presents it. The steps work from a
 * HorizonPlane, a linear function of window x and y that is positive in the sky and zero on the
 * horizon. draw_sky_on_cleared_layer builds the plane and the colour table, and run_sky_pass then
 * fills sky, ground and haze in that order, the haze drawn over the other two. With a world, rows
 * are split at the horizon and may be shared among pool threads; without one, a full-height
 * gradient and striped ground columns are drawn on the calling thread.
 */
#include "client/view3d/sky/sky_pass.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "assets/canonical_world.h"
#include "assets/terrain_queries.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/byte_lanes.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/round_half_away.h"
#include "client/view3d/raster/render_stats.h"

namespace tavu::view3d {

namespace {

constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}
constexpr std::uint32_t kHorizonGround = rgb(81, 115, 87);
constexpr HazeColours kGroundHaze = {rgb(146, 164, 150), rgb(133, 154, 137), rgb(120, 144, 124), rgb(107, 134, 112),
                                     rgb(94, 125, 99),   rgb(81, 115, 87),   rgb(81, 115, 87)};
constexpr float kGroundFlatRows = 25.0f;
constexpr float kHazeReachMm = 4.32e6f;

std::uint32_t colour_channel(std::uint32_t colour, int shift) { return (colour >> shift) & 0xFFu; }

std::uint8_t round_channel(float v) {
  return static_cast<std::uint8_t>(sat_i32(fclamp(round_half_away(v), 0.0f, 255.0f)));
}

// Each channel of a + (b - a) * t, rounded and clamped.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, float t) {
  if (t >= 0.0f && t <= 1.0f) return lerp_bytes_unit(a, b, t);
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 24; shift += 8) {
    const float ca = static_cast<float>(colour_channel(a, shift)), cb = static_cast<float>(colour_channel(b, shift));
    out |= std::uint32_t{round_channel(ca + (cb - ca) * t)} << shift;
  }
  return out;
}

// Reads the 32-entry table at a fractional position: s = 15.5 blends entries 15 and 16 half and
// half, and a whole number blends an entry with itself. A NaN weight is replaced by 0, leaving the
// lower entry. The final OR forces the result opaque whatever alpha the blend gives.
std::uint32_t colour_at_s(const SkyTable& table, float s) {
  const std::int32_t lo_raw = sat_i32(std::floor(s)), hi_raw = sat_i32(std::ceil(s));
  const std::int32_t lo = lo_raw < 0 ? 0 : (lo_raw > 31 ? 31 : lo_raw);
  const std::int32_t hi = hi_raw < 0 ? 0 : (hi_raw > 31 ? 31 : hi_raw);
  const float f = fclamp(s - static_cast<float>(lo), 0.0f, 1.0f);
  return mix(table[static_cast<std::size_t>(lo)], table[static_cast<std::size_t>(hi)], std::isnan(f) ? 0.0f : f) |
         0xFF000000u;
}

void add_wrapping(std::uint32_t& field, std::uint32_t value) { field += value; }

void add_span(RenderStats& s, TimeSpan RenderStats::*field, std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  s.*field = add_time(s.*field, now > start ? TimeSpan::from(now - start) : TimeSpan{});
}

// A window row or column as a layer index, or nothing when it falls outside
// [0, extent).
std::optional<std::int32_t> layer_index(std::int64_t window, std::int64_t origin, std::size_t extent) {
  const std::int64_t i = window - origin;
  if (i < 0 || static_cast<std::uint64_t>(i) >= extent) return std::nullopt;
  return static_cast<std::int32_t>(i);
}

std::int32_t to_layer(std::int64_t window, std::int64_t origin) {
  return static_cast<std::int32_t>(core::clamp_range(window - origin, kScreenMin, kScreenMax));
}

// Row offsets are computed from width and height, so code that writes through a raw pointer first
// checks that the pixel store matches them.
bool layer_is_whole(const PixelLayer& layer) { return layer.pixels.size() == layer.width * layer.height; }

struct Bounds {
  std::int64_t x0, x1, y0, y1;
  bool empty;
};
Bounds bounds_of(const ViewportRect& viewport) {
  const std::int64_t x0 = viewport.x, y0 = viewport.y;
  return {x0, x0 + std::int64_t{viewport.width} - 1, y0, y0 + std::int64_t{viewport.height} - 1,
          viewport.width == 0 || viewport.height == 0};
}

// Plane value at integer window coordinates: the row term is shared, the
// operation order is that of HorizonPlane::value, so every path gets the same bits.
struct RowPlane {
  const HorizonPlane& plane;
  float row_term;
  RowPlane(const HorizonPlane& p, std::int64_t y)
      : plane(p), row_term((static_cast<float>(y) - p.centre_y) * p.slope_y) {}
  float at(std::int64_t x) const {
    return ((static_cast<float>(x) - plane.centre_x) * plane.slope_x + row_term) + plane.forward_z;
  }
};

// Casting a NaN or out-of-range double to an integer is undefined, hence the explicit cases. The
// limits stay below the int64 range, which leaves room for the 1 that sky_span_of_row adds or
// subtracts.
std::int64_t float_to_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.0e18) return 9000000000000000000;
  if (v <= -9.0e18) return -9000000000000000000;
  return static_cast<std::int64_t>(v);
}

}  // namespace

// The plane's value at a pixel is the upward (z) part of the view ray through it, with the ray
// scaled to 1 along `forward`. The up term is negated because window rows grow downwards, so an
// upright camera gets a negative slope_y.
HorizonPlane horizon_plane(const ViewProjection& view) {
  return {view.centre_x(), view.centre_y(), view.right[2] / view.focal_x, -(view.up[2] / view.focal_y),
          view.forward[2]};
}

// Palette entries 224 to 255 hold the sky, and the default is chosen per entry: a palette of 230
// colours supplies k = 0 to 5 and the defaults fill 6 to 31.
SkyTable sky_colour_table(const assets::CanonicalWorld* world) {
  SkyTable table{};
  for (std::size_t k = 0; k < 32; ++k) {
    if (world != nullptr && world->palette.size() > 224 + k) {
      const auto& e = world->palette[224 + k];
      table[k] = rgb(e.red, e.green, e.blue);
    } else {
      table[k] = rgb(kDefaultSkyColours[k][0], kDefaultSkyColours[k][1], kDefaultSkyColours[k][2]);
    }
  }
  return table;
}

std::uint32_t sky_haze_colour(const assets::CanonicalWorld* world) {
  if (world != nullptr && world->palette.size() > 249) {
    const auto& e = world->palette[249];
    return rgb(e.red, e.green, e.blue);
  }
  return rgb(188, 204, 230);
}

// A linear function has its maximum over a rectangle at a corner, so four corners are enough to
// find the largest value in the viewport; forward_z adds the value at the projection centre, which
// may lie outside it. Starting from kEpsilon23 keeps the result positive, since the colour
// functions divide by it.
float sky_gradient_scale(const HorizonPlane& plane, const ViewportRect& viewport) {
  const Bounds b = bounds_of(viewport);
  const float fx0 = static_cast<float>(b.x0), fx1 = static_cast<float>(b.x1);
  const float fy0 = static_cast<float>(b.y0), fy1 = static_cast<float>(b.y1);
  float m = kEpsilon23;
  for (const float v :
       {plane.at(fx0, fy0), plane.at(fx1, fy0), plane.at(fx0, fy1), plane.at(fx1, fy1), plane.forward_z}) {
    m = fmax_ign(m, v);
  }
  return m;
}

// The highest point gets the first table entry, the horizon the last: v = m gives s = 0, v = m / 2
// gives 15.5 and v = 0 gives 31. Negative v, below the horizon, counts as 0.
std::uint32_t exact_sky_colour(const SkyTable& table, float v, float m) {
  const float s = fclamp(1.0f - fmax_ign(v, 0.0f) / m, 0.0f, 1.0f) * 31.0f;
  return colour_at_s(table, s);
}

BandedSky banded_sky_lookup(const SkyTable& table) {
  BandedSky out{};
  for (std::size_t j = 0; j < 64; ++j) {
    // Each of the 64 bands takes the colour at its middle: j = 0 samples s = 0.24 and j = 63
    // samples s = 30.76.
    const float s = fmin_ign(1.0f, (static_cast<float>(j) + 0.5f) * 0.015625f) * 31.0f;
    out[j] = colour_at_s(table, s);
  }
  return out;
}

// Same direction as exact_sky_colour, cut into 64 steps: v = m gives 0, v = m / 2 gives 32, and v
// = 0 gives 64, which the last line brings back to 63.
std::uint32_t banded_sky_index(float v, float m) {
  const float i = fclamp(1.0f - v / m, 0.0f, 1.0f) * 64.0f;
  const std::int32_t index = sat_i32(std::floor(i));
  return index < 0 ? 0u : (index > 63 ? 63u : static_cast<std::uint32_t>(index));
}

// Returns the inclusive sky part of a row, or nothing when neither end is sky. v is linear in x,
// so two ends on the same side settle the row, and a mixed row has one split, which leaves the sky
// touching the left or right end. A value of exactly 0 is ground.
std::optional<std::pair<std::int64_t, std::int64_t>> sky_span_of_row(const HorizonPlane& plane, std::int64_t first,
                                                                     std::int64_t last, std::int64_t y) {
  if (last < first) return std::nullopt;
  const RowPlane row(plane, y);
  const float l = row.at(first), r = row.at(last);
  const bool l_sky = l > 0.0f, r_sky = r > 0.0f;
  if (!l_sky && !r_sky) return std::nullopt;
  if (l_sky && r_sky) return std::pair{first, last};
  // The crossing from the plane is the first guess; float rounding can put
  // it a pixel off, so it is moved until the split matches v > 0 exactly and
  // the sky and ground spans meet without gap or overlap. The plane value is
  // monotonic along the row, so the walk is short.
  const double crossing = static_cast<double>(static_cast<float>(first) - l / plane.slope_x);
  if (r_sky) {
    // `first` is known ground and `last` known sky, which gives the clamp's limits. For a row 0 to
    // 9 with l = -2.5 and slope_x = 1 the crossing is 2.5, so xs starts at 3, where v is 0.5,
    // while v at 2 is -0.5.
    std::int64_t xs = core::clamp_range(float_to_i64(std::floor(crossing)) + 1, first + 1, last);
    while (xs > first + 1 && row.at(xs - 1) > 0.0f) --xs;
    while (xs < last && !(row.at(xs) > 0.0f)) ++xs;
    return std::pair{xs, last};
  }
  std::int64_t xe = core::clamp_range(float_to_i64(std::ceil(crossing)) - 1, first, last - 1);
  while (xe < last - 1 && row.at(xe + 1) > 0.0f) ++xe;
  while (xe > first && !(row.at(xe) > 0.0f)) --xe;
  return std::pair{first, xe};
}

GroundFillSettings read_ground_fill_settings(const support::EnvLookup& lookup) {
  GroundFillSettings s;
  const char* names[3] = {"TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_R", "TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_G",
                          "TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_B"};
  const float defaults[3] = {64.0f, 96.0f, 70.0f};
  for (int i = 0; i < 3; ++i) s.bottom[i] = round_channel(env_float_knob(lookup, names[i], defaults[i], 0.0f, 255.0f));
  s.gradient_height = env_float_knob(lookup, "TAVU_HORIZON_GROUND_FILL_GRADIENT_HEIGHT_PX", 220.0f, 1.0f, 1080.0f);
  return s;
}

// Gives one colour for a whole ground span, taken from the distance in rows between y and the
// horizon at the span's middle column. A near-vertical horizon gives no usable row to measure
// from, so the bottom colour is returned.
std::uint32_t horizon_ground_row_color(const HorizonPlane& plane, std::int64_t y, std::int64_t xl, std::int64_t xr,
                                       const GroundFillSettings& settings) {
  const std::uint32_t bottom = rgb(settings.bottom[0], settings.bottom[1], settings.bottom[2]);
  if (!(std::fabs(plane.slope_y) > kEpsilon23)) return bottom;
  const float mid = (static_cast<float>(xl) + static_cast<float>(xr)) * 0.5f;
  const float h = plane.centre_y - ((mid - plane.centre_x) * plane.slope_x + plane.forward_z) / plane.slope_y;
  const float fy = static_cast<float>(y);
  // slope_y > 0 means the sky lies towards larger y, so the ground is above the horizon and the
  // distance is measured the other way.
  const float d = fmax_ign(plane.slope_y > 0.0f ? h - fy : fy - h, 0.0f);
  // The first 25 rows from the horizon stay at kHorizonGround, then the ramp runs over
  // gradient_height rows. With the default 220, d = 135 gives t = 110 / 220 = 0.5, and the
  // smoothing below maps that to s = 2 * 0.25 = 0.5.
  const float t = fclamp((d + (-kGroundFlatRows)) / ((settings.gradient_height + kGroundFlatRows) + (-kGroundFlatRows)),
                         0.0f, 1.0f);
  const float s = (3.0f - 2.0f * t) * (t * t);
  return mix(kHorizonGround, bottom, std::isnan(s) ? 0.0f : s);
}

namespace {

// Writes a row as runs of equal band index, one fill per run. The span is cut to the layer first
// because the writes go straight to memory.
void fill_banded_row(PixelLayer& layer, const BandedSky& banded, const HorizonPlane& plane,
                     const ViewportRect& viewport, float m, std::int64_t y, std::int64_t xs, std::int64_t xe,
                     RenderStats& s) {
  const auto row = layer_index(y, viewport.y, layer.height);
  if (!row || !layer_is_whole(layer) || layer.width == 0) return;
  const std::int64_t first = std::max<std::int64_t>(xs - viewport.x, 0);
  const std::int64_t last = std::min<std::int64_t>(xe - viewport.x, static_cast<std::int64_t>(layer.width) - 1);
  if (last < first) return;
  const RowPlane rp(plane, y);
  auto index_at = [&](std::int64_t i) { return banded_sky_index(fmax_ign(rp.at(i + viewport.x), 0.0f), m); };
  // The index is a monotonic step function of x; each run's end is solved
  // from the plane and then checked against the pixels on either side, so
  // the runs are exactly the pixels' own indices (at most 64 per row).
  const float step = plane.slope_x / m;  // the fall of I per pixel
  const float i_first = 1.0f - fmax_ign(rp.at(first + viewport.x), 0.0f) / m;
  std::uint32_t* out = layer.pixels.data() + static_cast<std::size_t>(*row) * layer.width;
  std::uint32_t spans = 0, pixels = 0;
  std::int64_t x = first;
  while (x <= last) {
    const std::uint32_t index = index_at(x);
    std::int64_t end = last;
    if (std::fabs(step) > kEpsilon23) {
      const bool rising = step < 0.0f;
      double guess = static_cast<double>(last);
      if (rising && index < 63) {
        // Solves for the pixel before the next band's start. With i_first = 0.5, step = -0.001 and
        // first = 0, band 32 ends at 33 / 64 = 0.515625, a distance of about 15.6 pixels, so the
        // guess is 16 - 1 = 15.
        guess = std::ceil((static_cast<float>(index + 1) / 64.0f - i_first) / (-step) + static_cast<float>(first)) - 1;
      } else if (!rising && index > 0) {
        guess = std::floor((static_cast<float>(index) / 64.0f - i_first) / (-step) + static_cast<float>(first));
      }
      end = core::clamp_range(float_to_i64(guess), x, last);
      while (end > x && index_at(end) != index) --end;
      while (end < last && index_at(end + 1) == index) ++end;
    }
    std::fill(out + x, out + end + 1, banded[index]);
    spans += 1;
    pixels += static_cast<std::uint32_t>(end - x + 1);
    x = end + 1;
  }
  core::add_saturating(s.horizon_sky_spans, spans);
  core::add_saturating(s.horizon_sky_pixels, pixels);
  core::add_saturating(s.horizon_sky_banded_spans, spans);
  core::add_saturating(s.horizon_sky_banded_pixels, pixels);
}

// Draws unbanded colours in one of three ways: a single fill when both ends match, a store per
// pixel when a long span changes colour often, and otherwise runs whose ends are found by search.
void fill_exact_row(PixelLayer& layer, const SkyTable& table, const HorizonPlane& plane, const ViewportRect& viewport,
                    float m, std::int64_t y, std::int64_t xs, std::int64_t xe, RenderStats& s) {
  const RowPlane rp(plane, y);
  auto colour = [&](std::int64_t x) { return exact_sky_colour(table, rp.at(x), m); };
  const std::int32_t layer_row = to_layer(y, viewport.y);
  auto fill_run = [&](std::int64_t a, std::int64_t b, std::uint32_t c) {
    fill_layer_span(layer, layer_row, to_layer(a, viewport.x), to_layer(b, viewport.x), c);
    add_wrapping(s.horizon_sky_spans, 1);
    core::add_saturating(s.horizon_sky_pixels, core::clamp_u32(static_cast<std::uint64_t>(b - a + 1)));
  };
  const std::uint32_t start_colour = colour(xs);
  if (start_colour == colour(xe)) {
    fill_run(xs, xe, start_colour);
    return;
  }
  const std::int64_t n = xe - xs;
  if (n >= 95) {
    std::uint32_t previous = start_colour;
    int changes = 0;
    // Samples 47 evenly spread points; the + 23 rounds to the nearest, so n = 95 probes offset 2
    // first and 95, the last pixel, at i = 47. Sampling stops at the twelfth change, which already
    // decides for the per-pixel path.
    for (std::int64_t i = 1; i <= 47 && changes <= 11; ++i) {
      const std::uint32_t c = colour(xs + (n * i + 23) / 47);
      if (c != previous) ++changes;
      previous = c;
    }
    if (changes > 11) {
      // Too many steps for runs to pay: every pixel is stored.
      const auto row = layer_index(y, viewport.y, layer.height);
      if (!row || !layer_is_whole(layer) || layer.width == 0) return;
      const std::int64_t first = std::max<std::int64_t>(xs - viewport.x, 0);
      const std::int64_t last = std::min<std::int64_t>(xe - viewport.x, static_cast<std::int64_t>(layer.width) - 1);
      if (last < first) return;
      std::uint32_t* out = layer.pixels.data() + static_cast<std::size_t>(*row) * layer.width;
      for (std::int64_t i = first; i <= last; ++i) out[i] = colour(i + viewport.x);
      record_sky_fill_stats(s, core::clamp_u32(static_cast<std::uint64_t>(last - first + 1)));
      return;
    }
  }
  // Runs of one colour, found by doubling probes and bisection.
  std::int64_t x = xs;
  while (x <= xe) {
    const std::uint32_t c = colour(x);
    std::int64_t end = x;
    if (x < xe && colour(x + 1) == c) {
      // `equal` is the farthest pixel known to match. For a run of x to x + 5 the probes at + 2
      // and + 4 match and + 8 fails; bisection between 4 and 8 tries 6, then 5, and ends at x + 5.
      std::int64_t equal = x + 1;
      std::int64_t offset = 2;
      while (true) {
        const std::int64_t probe = std::min(x + offset, xe);
        if (colour(probe) == c) {
          equal = probe;
          if (probe == xe) break;
          offset *= 2;
          continue;
        }
        std::int64_t lower = equal, upper = probe;
        while (upper - lower > 1) {
          const std::int64_t mid = lower + (upper - lower) / 2;
          (colour(mid) == c ? lower : upper) = mid;
        }
        equal = lower;
        break;
      }
      end = equal;
    }
    fill_run(x, end, c);
    x = end + 1;
  }
}

void fill_sky_row_into(PixelLayer& layer, const SkyTable& table, const BandedSky* banded, const HorizonPlane& plane,
                       const ViewportRect& viewport, float m, std::int64_t y, std::int64_t xs, std::int64_t xe,
                       RenderStats& stats) {
  if (xe < xs) return;
  if (banded != nullptr) {
    fill_banded_row(layer, *banded, plane, viewport, m, y, xs, xe, stats);
  } else {
    fill_exact_row(layer, table, plane, viewport, m, y, xs, xe, stats);
  }
}

// Fills what sky_span_of_row leaves over. The sky touches one end of the row, so the rest is a
// single piece: in a row 0 to 9, sky 0 to 2 leaves 3 to 9, and sky 3 to 9 leaves 0 to 2.
void fill_ground_rows(PixelLayer& layer, const HorizonPlane& plane, const Bounds& b, std::int64_t y0, std::int64_t y1,
                      const GroundFillSettings& settings, RenderStats& s) {
  for (std::int64_t y = y0; y <= y1; ++y) {
    const auto sky = sky_span_of_row(plane, b.x0, b.x1, y);
    std::int64_t gs = b.x0, ge = b.x1;
    if (sky) {
      if (sky->first == b.x0 && sky->second == b.x1) continue;
      if (sky->first == b.x0) {
        gs = sky->second + 1;
      } else {
        ge = sky->first - 1;
      }
    }
    if (ge < gs) continue;
    fill_layer_span(layer, to_layer(y, b.y0), to_layer(gs, b.x0), to_layer(ge, b.x0),
                    horizon_ground_row_color(plane, y, gs, ge, settings));
    add_wrapping(s.horizon_ground_spans, 1);
  }
}

}  // namespace

void fill_sky_rows(RenderStats& stats, PixelLayer& layer, const SkyTable& table, const BandedSky* banded,
                   const HorizonPlane& plane, const ViewportRect& viewport, float m, std::int64_t y, std::int64_t xs,
                   std::int64_t xe) {
  fill_sky_row_into(layer, table, banded, plane, viewport, m, y, xs, xe, stats);
}

void fast_horizon_sky_pass(RenderStats& stats, PixelLayer& layer, const SkyTable& table, const HorizonPlane& plane,
                           const ViewportRect& viewport, bool banded_sky, RenderPool* pool) {
  std::optional<BandedSky> banded;
  if (banded_sky) banded = banded_sky_lookup(table);
  const Bounds b = bounds_of(viewport);
  if (b.empty) return;
  // Computed for the whole viewport before the rows are split, so bands on different threads share
  // one gradient and show no seam.
  const float m = sky_gradient_scale(plane, viewport);
  const BandedSky* lookup_table = banded ? &*banded : nullptr;
  run_row_bands(pool, b.y0, b.y1, stats, [&](std::int64_t y0, std::int64_t y1, RenderStats& s) {
    for (std::int64_t y = y0; y <= y1; ++y) {
      const auto span = sky_span_of_row(plane, b.x0, b.x1, y);
      if (span) fill_sky_row_into(layer, table, lookup_table, plane, viewport, m, y, span->first, span->second, s);
    }
  });
}

void fill_sky_ground_rows(RenderStats& stats, PixelLayer& layer, const HorizonPlane& plane,
                          const ViewportRect& viewport, const GroundFillSettings& settings, RenderPool* pool) {
  const Bounds b = bounds_of(viewport);
  if (b.empty) return;
  run_row_bands(pool, b.y0, b.y1, stats, [&](std::int64_t y0, std::int64_t y1, RenderStats& s) {
    fill_ground_rows(layer, plane, b, y0, y1, settings, s);
  });
}

// Fills full rows, ground included: below the horizon v is clamped to 0 and the last table colour
// results. fill_ground_gradient_columns then paints over the ground, so it has to come second.
void fill_sky_band(RenderStats& stats, PixelLayer& layer, const SkyTable& table, const HorizonPlane& plane,
                   const ViewportRect& viewport) {
  const Bounds b = bounds_of(viewport);
  if (b.empty) return;
  const float m = sky_gradient_scale(plane, viewport);
  for (std::int64_t y = b.y0; y <= b.y1; ++y)
    fill_sky_rows(stats, layer, table, nullptr, plane, viewport, m, y, b.x0, b.x1);
}

void fill_ground_gradient_columns(RenderStats& stats, PixelLayer& layer, const ViewProjection& view,
                                  const ViewportRect& viewport) {
  const Bounds b = bounds_of(viewport);
  if (b.empty) return;
  const HorizonPlane plane = horizon_plane(view);
  const float fy0 = static_cast<float>(b.y0), fy1 = static_cast<float>(b.y1);
  for (std::int64_t i = 0; i < std::int64_t{viewport.width}; i += 2) {
    const std::int64_t x = b.x0 + i;
    const float fx = static_cast<float>(x);
    const float top = plane.at(fx, fy0), bottom = plane.at(fx, fy1);
    if (top >= 0.0f && bottom >= 0.0f) continue;
    std::int64_t first = b.y0, last = b.y1;
    if (!(top <= 0.0f && bottom <= 0.0f)) {
      // Here the two ends have opposite signs, so the column crosses the horizon once, at yh; a
      // column with ground at both ends keeps its full height.
      std::int64_t yh = (b.y0 + b.y1) / 2;
      if (std::fabs(plane.slope_y) > kEpsilon23) {
        yh = core::clamp_range(
            sat_i32(
                std::round(plane.centre_y - ((fx - plane.centre_x) * plane.slope_x + plane.forward_z) / plane.slope_y)),
            b.y0, b.y1);
      }
      if (top < 0.0f) {
        last = yh;
      } else {
        first = yh;
      }
    }
    // For ground that starts halfway down, t = 0.5 * 24 = 12, and an even stripe gets rgb(74, 98,
    // 55). Stripes are 36 columns wide.
    const float t_raw =
        fclamp(static_cast<float>(first - b.y0) / static_cast<float>(viewport.height) * 24.0f, 0.0f, 255.0f);
    const std::uint32_t t = static_cast<std::uint32_t>(sat_i32(t_raw));
    const bool odd_stripe = (i / 36) % 2 == 1;
    const std::uint32_t colour =
        odd_stripe ? rgb(t / 3 + 78, t / 2 + 98, t / 4 + 58) : rgb(t / 3 + 70, t / 2 + 92, t / 4 + 52);
    fill_layer_column(layer, static_cast<std::int32_t>(i), to_layer(first, b.y0), to_layer(last, b.y0), colour);
    add_wrapping(stats.horizon_ground_spans, 1);
  }
}

// Draws seven slices going away from the horizon, colours[0] nearest to it. Integer division
// spreads the rows: a height of 25 gives a first slice of 3 rows and a second of 4. With height 1
// the first six slices are empty and colours[6] is drawn. `column` is already a layer column,
// whereas the rows are window rows counted from y0, so y0 must be the viewport's top.
void fill_haze_column_bands(PixelLayer& layer, std::int64_t column, std::int64_t horizon_row, std::int64_t y0,
                            std::int64_t y1, std::int64_t band_height, bool upwards, const HazeColours& colours) {
  if (y1 < y0 || band_height <= 0) return;
  for (std::int64_t j = 0; j < 7; ++j) {
    const std::int64_t from = j * band_height / 7, to = (j + 1) * band_height / 7 - 1;
    if (to < from) continue;
    std::int64_t a = upwards ? horizon_row - 1 - to : horizon_row + from;
    std::int64_t z = upwards ? horizon_row - 1 - from : horizon_row + to;
    a = std::max(a, y0);
    z = std::min(z, y1);
    if (z < a) continue;
    fill_layer_column(layer, static_cast<std::int32_t>(core::clamp_range(column, kScreenMin, kScreenMax)),
                      to_layer(a, y0), to_layer(z, y0), colours[static_cast<std::size_t>(j)]);
  }
}

void draw_horizon_haze_bands(RenderStats& stats, PixelLayer& layer, const assets::CanonicalWorld* world,
                             const ViewProjection& view, const HorizonPlane& plane, const ViewportRect& viewport,
                             RenderPool* pool) {
  const Bounds b = bounds_of(viewport);
  if (b.empty) return;
  const float fx = view.forward[0], fy = view.forward[1];
  const float len = std::sqrt(fx * fx + fy * fy);
  if (!(len > kEpsilon23)) return;
  const float dx = fx / len, dy = fy / len;
  const float ground =
      world != nullptr ? assets::terrain_height_flattened(*world, view.eye[0], view.eye[1]).height : 0.0f;
  // The segment tested lies at ground height, kHazeReachMm ahead of the eye and as far to either
  // side; when no part of it projects into view, the haze is skipped.
  const float ax = view.eye[0] + kHazeReachMm * dx, ay = view.eye[1] + kHazeReachMm * dy;
  const Vec3 p1{ax + kHazeReachMm * dy, ay - kHazeReachMm * dx, ground};
  const Vec3 p2{ax - kHazeReachMm * dy, ay + kHazeReachMm * dx, ground};
  if (project_segment(view, p1, p2).visible == 0) return;
  const float agl = fmax_ign(0.0f, view.eye[2] - ground);
  std::int64_t bands = 25;
  // The strip thickens with height above ground: agl 0 gives 7 rows, 44000 gives 10, just under
  // 180000 gives 19, and from there on it is 25.
  if (!(agl >= 180000.0f)) bands = core::clamp_range(sat_i32(std::round((agl + 100000.0f) / 14400.0f)), 1, 25);
  if (!(std::fabs(plane.slope_y) > kEpsilon23)) return;

  HazeColours sky_side{};
  sky_side.fill(sky_haze_colour(world));
  const bool sky_above = plane.slope_y < 0.0f;
  // Each column writes only its own pixels, so the pool's bands are bands
  // of columns here.
  run_row_bands(
      pool, 0, std::int64_t{viewport.width} - 1, stats, [&](std::int64_t i0, std::int64_t i1, RenderStats& s) {
        for (std::int64_t i = i0; i <= i1; ++i) {
          const float x = static_cast<float>(b.x0 + i);
          const std::int64_t k = clamp_screen(sat_i32(
              std::round(plane.centre_y - ((x - plane.centre_x) * plane.slope_x + plane.forward_z) / plane.slope_y)));
          // Row k is the first row on the lower side. Upright, the sky row is k - 1 and the ground
          // strip runs down from k; upside down, the sky row is k and the strip runs up from k -
          // 1.
          const std::int64_t sky_row = sky_above ? k - 1 : k;
          const std::int64_t band_first = sky_above ? k : k - bands;
          const std::int64_t band_last = sky_above ? k + bands - 1 : k - 1;
          const bool treated = (sky_row >= b.y0 && sky_row <= b.y1) || (band_last >= b.y0 && band_first <= b.y1);
          if (!treated) continue;
          add_wrapping(s.horizon_band_columns, 1);
          fill_haze_column_bands(layer, i, k, b.y0, b.y1, 1, sky_above, sky_side);
          fill_haze_column_bands(layer, i, k, b.y0, b.y1, bands, !sky_above, kGroundHaze);
        }
      });
}

// `plane` must come from the same `view`: the haze uses both, and the ground columns rebuild it
// from the view. Times are added per stage, with `start` taken anew before each one.
PresentResult run_sky_pass(Renderer& renderer, PixelLayer& layer, const assets::CanonicalWorld* world,
                           const SkyTable& table, const HorizonPlane& plane, const ViewportRect& viewport,
                           const ViewProjection& view, ui2d::Canvas2D& canvas, OverlayTextureCache& cache,
                           const SkySettings& settings, RenderPool* pool) {
  using Clock = std::chrono::steady_clock;
  RenderStats& stats = renderer.stats();
  auto start = Clock::now();
  if (world != nullptr) {
    fast_horizon_sky_pass(stats, layer, table, plane, viewport, settings.banded, pool);
    add_span(stats, &RenderStats::horizon_sky_ms, start);
    start = Clock::now();
    fill_sky_ground_rows(stats, layer, plane, viewport, settings.ground_fill, pool);
  } else {
    fill_sky_band(stats, layer, table, plane, viewport);
    add_span(stats, &RenderStats::horizon_sky_ms, start);
    start = Clock::now();
    fill_ground_gradient_columns(stats, layer, view, viewport);
  }
  add_span(stats, &RenderStats::horizon_ground_ms, start);
  start = Clock::now();
  draw_horizon_haze_bands(stats, layer, world, view, plane, viewport, pool);
  add_span(stats, &RenderStats::horizon_band_ms, start);
  return present_layer_texture(renderer, layer, cache, canvas, viewport);
}

PresentResult draw_sky_layer(Renderer& renderer, PixelLayer& layer, ui2d::Canvas2D& canvas, OverlayTextureCache& cache,
                             const assets::CanonicalWorld* world, const ViewProjection& view,
                             const ViewportRect& viewport, const SkySettings& settings) {
  size_layer(layer, viewport.width, viewport.height);
  clear_layer(layer);
  return draw_sky_on_cleared_layer(renderer, layer, canvas, cache, world, view, viewport, settings);
}

// The caller must have sized the layer to the viewport and cleared it. The colour table is rebuilt
// on each call, so a changed palette shows in the next one.
PresentResult draw_sky_on_cleared_layer(Renderer& renderer, PixelLayer& layer, ui2d::Canvas2D& canvas,
                                        OverlayTextureCache& cache, const assets::CanonicalWorld* world,
                                        const ViewProjection& view, const ViewportRect& viewport,
                                        const SkySettings& settings, RenderPool* pool) {
  const SkyTable table = sky_colour_table(world);
  return run_sky_pass(renderer, layer, world, table, horizon_plane(view), viewport, view, canvas, cache, settings,
                      pool);
}

}  // namespace tavu::view3d
