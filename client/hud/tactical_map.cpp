/*
 * Draws the tactical map: it derives a scale and a centre from the session, colours the terrain
 * under each pixel and puts the overlays on top. draw_tactical_map builds one MapView per frame,
 * and both the terrain and the overlays work from it, in world millimetres per pixel. The terrain
 * takes one of three paths: a plain fill when the loaded world is not the session's, single points
 * in immediate mode, or a raster uploaded to a texture. MapRasterCache carries that texture, its
 * pixels, the colour table and the key from frame to frame, so later calls must use the canvas
 * that created the texture.
 */
#include "client/hud/tactical_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "assets/terrain_queries.h"
#include "client/hud/hud_draw.h"
#include "client/hud/map_overlays.h"
#include "client/state/session_queries.h"
#include "core/fixed_math.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::hud {
namespace {

using Clock = std::chrono::steady_clock;
// Held in 64 bits so that differences of two 32-bit extremes are formed and compared without
// overflow.
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// ceil(a / b) for a >= 0, b > 0.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// First quotient that no longer fits a signed 32-bit scale. map_scale_mm drops such values instead
// of clamping them, so another candidate decides.
constexpr std::int64_t kQuotientLimit = std::int64_t{1} << 31;

// Colour for materials the palette does not cover. The tests run upwards, so each band starts
// where the previous one ends: material 100 gets (96, 82, 48), and 176 or more keeps the initial
// (66, 72, 64).
std::uint32_t ramp_word(std::uint8_t m) {
  std::uint8_t r = 66, g = 72, b = 64;
  if (m < 48) {
    r = 42, g = 78, b = 42;
  } else if (m < 96) {
    r = 72, g = 94, b = 48;
  } else if (m < 112) {
    r = 96, g = 82, b = 48;
  } else if (m < 128) {
    r = 35, g = 82, b = 122;
  } else if (m < 176) {
    r = 88, g = 98, b = 74;
  }
  return 0xFF000000u | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}

std::uint32_t palette_word(const assets::PaletteEntry& p) {
  return 0xFF000000u | std::uint32_t{p.red} << 16 | std::uint32_t{p.green} << 8 | p.blue;
}

// floor(v) as an unsigned index, NaN and negatives as 0, as the terrain
// queries take it.
std::uint64_t floor_index(float v) {
  // Written as a negated comparison because every comparison with NaN is false; `v <= 0.0f` would
  // let NaN through to the cast.
  if (!(v > 0.0f)) return 0;
  // 2^63 is the first float the signed cast below cannot represent, and casting it would be
  // undefined behaviour.
  if (v >= 9223372036854775808.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

// One axis of a terrain position: whether it is inside the grid, the
// clamped cell and the offset inside it; the same float operations as the
// per-point query, done once per row or column.
struct AxisCell {
  bool inside = false;
  std::uint32_t cell = 0;
  float offset = 0;
};

// Needs samples >= 2, otherwise samples - 2 wraps around; fill_terrain_raster checks this first.
// The far edge still counts as inside. With 3 samples and cf 100, p = 150 gives cell 1, offset 50,
// while p = 200 gives index 2, which is clamped to cell 1 with the full offset 100.
AxisCell locate_axis(float world, std::int32_t bias, std::uint32_t samples, float cf) {
  const float p = world + static_cast<float>(bias);
  AxisCell out;
  if (p > static_cast<float>(samples - 1) * cf || p < 0.0f) return out;
  const std::uint64_t index = floor_index(p / cf);
  const std::uint64_t clamped = std::min<std::uint64_t>(index, samples - 2);
  out.inside = true;
  out.cell = static_cast<std::uint32_t>(clamped);
  out.offset = index < samples - 1 ? p - static_cast<float>(clamped) * cf : cf;
  return out;
}

ui2d::DrawResult draw_plain_background(ui2d::Canvas2D& canvas, const SDL_Rect& rect) {
  return fill_with(canvas, rect, 0xFF281A12u);  // (18, 26, 40)
}

}  // namespace

MonotonicClock steady_monotonic_clock() {
  return [] { return Clock::now(); };
}

// A zero or backward step gives an empty span, since the unsigned fields cannot hold a negative
// one. 1,500,000,000 ns becomes 1 second and 500,000,000 nanos.
SpanDuration span_between(Clock::time_point from, Clock::time_point to) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  if (ns <= 0) return {};
  return {static_cast<std::uint64_t>(ns / 1'000'000'000), static_cast<std::uint32_t>(ns % 1'000'000'000)};
}

// The colour table and its world id stay, because they are plain memory that does not depend on
// the canvas. With the key gone and the size zero, the next texture-mode draw is a miss and
// creates a new texture.
void reset_cached_textures(MapRasterCache& cache, ui2d::Canvas2D& canvas) {
  if (cache.texture != 0) canvas.destroy_texture(cache.texture);
  cache.texture = 0;
  cache.width = 0;
  cache.height = 0;
  cache.key.reset();
  cache.pixels.clear();
}

bool map_renderer_is_immediate(const support::EnvLookup& env) {
  const auto value = support::env_text(env, "TAVU_MAP_RENDERER");
  return value && support::trim_unicode_white_space(*value) == "immediate";
}

// Returns world millimetres per pixel, at least 1. A base scale is chosen from the fields, else
// from the terrain width, else from a fallback; zoom then halves it z times, but never below
// m_any. With one field and width 1000, m_base is 24,000 and m_any 4,800: zoom 2 gives 12,000, and
// zoom 4 would give 3,000 but is held at 4,800.
std::int32_t map_scale_mm(const protocol::WorldRuntimeSnapshot& world, std::uint8_t zoom, std::int32_t width,
                          std::int32_t height) {
  // Zoom 0 counts as 1 and anything above 4 as 4, so z is 0 to 3 and can index kFallback and serve
  // as a shift count.
  const std::int32_t z = std::clamp<std::int32_t>(zoom == 0 ? 1 : zoom, 1, 4) - 1;
  const std::int64_t W = std::max(width, 0);
  const std::int64_t H = std::max(height, 0);
  constexpr std::int64_t kFallback[4] = {60'000, 30'000, 15'000, 7'500};
  std::int64_t m_any = 7'500;
  std::optional<std::int64_t> base;
  if (W > 0) m_any = std::max<std::int64_t>(1, (W / 2 + 4'800'000) / W);
  if (W > 0 && H > 0) {
    const std::int64_t m_base = std::max<std::int64_t>(1, (W / 2 + 24'000'000) / W);
    const auto& fields = world.fields;
    if (fields.size() >= 2) {
      std::int64_t min_x = kI32Max, max_x = kI32Min, min_y = kI32Max, max_y = kI32Min;
      for (const auto& f : fields) {
        min_x = std::min<std::int64_t>(min_x, f.center_mm[0]);
        max_x = std::max<std::int64_t>(max_x, f.center_mm[0]);
        min_y = std::min<std::int64_t>(min_y, f.center_mm[1]);
        max_y = std::max<std::int64_t>(max_y, f.center_mm[1]);
      }
      std::int64_t span_x = std::min(max_x - min_x, kI32Max);
      std::int64_t span_y = std::min(max_y - min_y, kI32Max);
      if (span_x < 2) span_x = 1;
      if (span_y < 2) span_y = 1;
      // The field span is widened by 2.1 across and 1.8 down, so at zoom 1 the fields leave room
      // around them. A span of 20,000,000 mm on 1000 pixels gives 42,000 mm per pixel. Rounding up
      // keeps the widened span within the map.
      std::int64_t qx = ceil_div(span_x * 2100 / 1000, W);
      std::int64_t qy = ceil_div(span_y * 1800 / 1000, H);
      // A quotient over the limit becomes 0 and so loses to m_base, which is at least 1.
      if (qx >= kQuotientLimit) qx = 0;
      if (qy >= kQuotientLimit) qy = 0;
      base = std::max({qx, qy, m_base});
    } else if (fields.size() == 1) {
      base = m_base;
    } else if (world.terrain_bounds_max_mm[0] > world.terrain_bounds_min_mm[0]) {
      const std::int64_t q = ceil_div(std::int64_t{world.terrain_bounds_max_mm[0]} - world.terrain_bounds_min_mm[0], W);
      // Over the limit, base stays empty and the fallback below is used instead.
      if (q < kQuotientLimit) base = std::max(q, m_base);
    }
  }
  // The fallback scales apply to a map 640 pixels wide and are converted to the real width with
  // rounding: zoom 1 at width 1280 gives 30,000. Without a width they are taken as they are.
  if (!base) base = W > 0 ? std::max<std::int64_t>(1, (kFallback[z] * 640 + W / 2) / W) : kFallback[z];
  return core::clamp_i32(std::max(*base >> z, m_any));
}

// The centre follows the local aircraft if there is one, otherwise the mean of the field centres,
// otherwise the middle of the terrain bounds. The scale is kept at 1 or more because
// project_to_map divides by it.
MapView compute_map_view(const state::ClientState& state, std::uint8_t zoom, const SDL_Rect& rect) {
  MapView view;
  view.rect = rect;
  view.zoom = zoom;
  view.scale_mm = std::max(map_scale_mm(state.session.world, zoom, rect.w, rect.h), 1);
  if (const auto* aircraft = state::local_aircraft_with_grace(state.session, state.fleet)) {
    view.centre_x = aircraft->position.x;
    view.centre_y = aircraft->position.y;
  } else if (!state.session.world.fields.empty()) {
    // At most a few thousand fields of 32-bit values: the 64-bit sums
    // cannot overflow before the count would exhaust memory.
    std::int64_t sx = 0, sy = 0;
    for (const auto& f : state.session.world.fields) {
      sx += f.center_mm[0];
      sy += f.center_mm[1];
    }
    const auto n = static_cast<std::int64_t>(state.session.world.fields.size());
    view.centre_x = core::clamp_i32(sx / n);
    view.centre_y = core::clamp_i32(sy / n);
  } else {
    const auto& lo = state.session.world.terrain_bounds_min_mm;
    const auto& hi = state.session.world.terrain_bounds_max_mm;
    view.centre_x = core::sat_add32(lo[0], core::sat_sub32(hi[0], lo[0]) / 2);
    view.centre_y = core::sat_add32(lo[1], core::sat_sub32(hi[1], lo[1]) / 2);
  }
  return view;
}

// World y grows north while screen y grows down, hence the minus for sy. The divisions truncate
// towards zero, so at scale 1000 offsets of -999 and 999 both land on the centre pixel. The sums
// are 64-bit so that adding the rect origin cannot overflow before the clamp.
SDL_Point project_to_map(const MapView& view, std::int32_t wx, std::int32_t wy) {
  const std::int32_t s = std::max(view.scale_mm, 1);
  const std::int32_t dx = core::sat_sub32(wx, view.centre_x) / s;
  const std::int32_t dy = core::sat_sub32(wy, view.centre_y) / s;
  const std::int64_t sx = std::int64_t{view.rect.x} + view.rect.w / 2 + dx;
  const std::int64_t sy = std::int64_t{view.rect.y} + view.rect.h / 2 - dy;
  constexpr std::int64_t lo = -(std::int64_t{1} << 30), hi = (std::int64_t{1} << 30) - 1;
  return {static_cast<int>(std::clamp(sx, lo, hi)), static_cast<int>(std::clamp(sy, lo, hi))};
}

std::int32_t map_column_world_x(const MapView& view, std::int32_t col) {
  return core::sat_add32(view.centre_x, core::sat_mul32(core::sat_sub32(col, view.rect.w / 2), view.scale_mm));
}

// Rows grow downwards, so world y falls as the row rises. For a view of height 1, row 0 yields
// centre_y itself, which the immediate mode relies on.
std::int32_t map_row_world_y(const MapView& view, std::int32_t row) {
  return core::sat_sub32(view.centre_y, core::sat_mul32(core::sat_sub32(row, view.rect.h / 2), view.scale_mm));
}

std::uint32_t terrain_colour_word(std::span<const assets::PaletteEntry> palette, std::optional<std::uint8_t> material) {
  if (!material) return kOutsideWorldWord;
  if (*material < palette.size()) return palette_word(palette[*material]);
  return ramp_word(*material);
}

// Settles the choice between palette and ramp once per material. With an entry for every possible
// byte, the raster loops can index the table without a range check.
std::array<std::uint32_t, 256> build_terrain_colour_table(std::span<const assets::PaletteEntry> palette) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = terrain_colour_word(palette, static_cast<std::uint8_t>(i));
  }
  return table;
}

void fill_terrain_raster(const assets::CanonicalWorld& world, const MapView& view,
                         const std::array<std::uint32_t, 256>& table, std::span<std::uint32_t> out,
                         const ui2d::RowBands& bands) {
  const std::int32_t W = std::max(view.rect.w, 0);
  const std::int32_t H = std::max(view.rect.h, 0);
  // A short `out` is filled as far as it goes, so the last row may be partial.
  const std::size_t count = std::min<std::size_t>(out.size(), std::size_t(W) * std::size_t(H));
  const assets::TerrainGrid& g = world.terrain_grid;
  const std::uint64_t samples = std::uint64_t{g.width} * g.height;
  // locate_axis needs two samples per axis and a positive cell size, and both material arrays are
  // indexed without further checks. The diagonal selector may be shorter; it is tested cell by
  // cell below.
  if (g.width < 2 || g.height < 2 || g.cell_size_mm <= 0 || g.tri_byte_a.size() < samples ||
      g.tri_byte_b.size() < samples) {
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count), kOutsideWorldWord);
    return;
  }
  const float cf = static_cast<float>(g.cell_size_mm);
  // Every pixel of a column shares its world x, every pixel of a row its
  // world y: each axis is located once and the pixels only combine them.
  // Neighbouring columns in one terrain cell form a run that reads the
  // cell's two materials once per row; its pixels only pick one of the two
  // words by their offset, a loop the compiler vectorises.
  struct ColumnRun {
    std::size_t first = 0, end = 0;
    bool inside = false;
    std::uint32_t cell = 0;
  };
  std::vector<float> offsets(static_cast<std::size_t>(W));
  std::vector<ColumnRun> runs;
  for (std::int32_t c = 0; c < W; ++c) {
    const AxisCell col = locate_axis(static_cast<float>(map_column_world_x(view, c)), g.world_x_bias_mm, g.width, cf);
    const auto at = static_cast<std::size_t>(c);
    offsets[at] = col.offset;
    // Columns outside the grid join one run whatever their cell; columns inside must share the
    // cell, because a run reads its materials only once.
    if (runs.empty() || runs.back().inside != col.inside || (col.inside && runs.back().cell != col.cell)) {
      runs.push_back({at, at, col.inside, col.cell});
    }
    runs.back().end = at + 1;
  }
  const auto width = static_cast<std::size_t>(W);
  // Each row depends on nothing but its own world y, so bands of rows may
  // be filled in any order, on any thread, with the same words. Everything
  // the rows read is held by value: the stores to the raster then cannot
  // reach it, and the inner loops keep it in registers.
  const auto fill_rows = [out = out.data(), count, width, cf, view, y_bias = g.world_y_bias_mm, grid_h = g.height,
                          grid_w = std::size_t{g.width}, a = g.tri_byte_a.data(), b = g.tri_byte_b.data(),
                          sel = g.diagonal_selector.data(), sel_size = g.diagonal_selector.size(), lx = offsets.data(),
                          tab = table.data(), first_run = runs.data(),
                          end_run = runs.data() + runs.size()](int first, int end) {
    for (std::int32_t r = first; r < end; ++r) {
      const std::size_t i = static_cast<std::size_t>(r) * width;
      const AxisCell row = locate_axis(static_cast<float>(map_row_world_y(view, r)), y_bias, grid_h, cf);
      std::uint32_t* dst = out + i;
      // Clips the partial last row: with width 100 and count 250, row 2 starts at 200 and gets 50
      // words.
      const std::size_t n = std::min(width, count - i);
      if (!row.inside) {
        std::fill(dst, dst + n, kOutsideWorldWord);
        continue;
      }
      const std::size_t row_base = std::size_t{row.cell} * grid_w;
      const float ly = row.offset;
      for (const ColumnRun* run = first_run; run != end_run; ++run) {
        const std::size_t begin_col = run->first;
        if (begin_col >= n) break;
        const std::size_t end_col = std::min(run->end, n);
        if (!run->inside) {
          std::fill(dst + begin_col, dst + end_col, kOutsideWorldWord);
          continue;
        }
        // The clamped cells are at most height - 2 and width - 2, so k stays below the sample
        // count checked at the top.
        const std::size_t k = row_base + run->cell;
        const std::uint32_t word_a = tab[a[k]];
        const std::uint32_t word_b = tab[b[k]];
        // The selector picks the diagonal that splits the cell into two triangles. With cf 100, lx
        // 70 and ly 40, a set selector compares 100 < 110 and takes word_a, while an unset one
        // compares 70 > 40 and takes word_b. Points exactly on the diagonal go to word_b in the
        // first case and word_a in the second; changing either comparison breaks the match with
        // the per-pixel query.
        if (k < sel_size && sel[k] != 0) {
          for (std::size_t c = begin_col; c < end_col; ++c) dst[c] = cf < lx[c] + ly ? word_a : word_b;
        } else {
          for (std::size_t c = begin_col; c < end_col; ++c) dst[c] = lx[c] > ly ? word_b : word_a;
        }
      }
    }
  };
  // The rows that `out` reaches, the last one possibly in part.
  const int rows = width == 0 ? 0 : static_cast<int>((count + width - 1) / width);
  // fill_rows holds pointers into the local offsets and runs, so `bands` must have finished every
  // row before it returns.
  if (bands && rows > 1) {
    bands(rows, fill_rows);
  } else {
    fill_rows(0, rows);
  }
}

// Asks for the world position and the material afresh at each pixel, sharing neither cells nor
// runs. The index i runs on across rows, giving the same row-major order, and stops at the end of
// a short `out`.
void fill_terrain_raster_per_pixel(const assets::CanonicalWorld& world, const MapView& view,
                                   const std::array<std::uint32_t, 256>& table, std::span<std::uint32_t> out) {
  const std::int32_t W = std::max(view.rect.w, 0);
  const std::int32_t H = std::max(view.rect.h, 0);
  std::size_t i = 0;
  for (std::int32_t r = 0; r < H; ++r) {
    const float y = static_cast<float>(map_row_world_y(view, r));
    for (std::int32_t c = 0; c < W && i < out.size(); ++c, ++i) {
      const auto m = assets::terrain_material_at(world, static_cast<float>(map_column_world_x(view, c)), y);
      out[i] = m ? table[*m] : kOutsideWorldWord;
    }
  }
}

std::expected<MapRenderTiming, std::string> draw_tactical_map(ui2d::Canvas2D& canvas, ui2d::Screen screen,
                                                              MapRasterCache& cache, const state::ClientState& state,
                                                              const assets::CanonicalWorld* world, std::uint8_t zoom,
                                                              bool immediate, const SDL_Rect& rect,
                                                              const MonotonicClock& clock,
                                                              const ui2d::RowBands& bands) {
  MapRenderTiming timing;
  const Clock::time_point start = clock();
  const MapView view = compute_map_view(state, zoom, rect);
  const std::int32_t W = std::max(rect.w, 0);
  const std::int32_t H = std::max(rect.h, 0);
  // Capped because the timing counter has 32 bits.
  const std::uint32_t pixel_count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(W) * std::uint64_t(H), UINT32_MAX));

  // Terrain is drawn only when the loaded world is the one the session names. Otherwise the cache
  // is left untouched, so it can still hit once the worlds match again.
  const bool same_world =
      world != nullptr && state.session.world.world_id && *state.session.world.world_id == world->definition.world_id;
  if (!same_world) {
    TAVU_TRY(draw_plain_background(canvas, rect));
    timing.terrain_raster = span_between(start, clock());
  } else if (immediate) {
    const auto table = build_terrain_colour_table(world->palette);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(W));
    for (std::int32_t r = 0; r < H; ++r) {
      MapView one_row = view;
      // One row at a time through the same walk, so both modes agree.
      one_row.rect.h = 1;
      // With a height of 1 the row offset is zero, so the centre has to be this row's own world y.
      // For height 600, row 0 lies 300 scale steps north of the view's centre.
      one_row.centre_y = map_row_world_y(view, r);
      fill_terrain_raster(*world, one_row, table, row);
      for (std::int32_t c = 0; c < W; ++c) {
        const std::uint32_t w = row[static_cast<std::size_t>(c)];
        TAVU_TRY(canvas.set_draw_color({static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 8),
                                        static_cast<std::uint8_t>(w), 255}));
        TAVU_TRY(canvas.point(rect.x + c, rect.y + r));
      }
    }
    timing.terrain_raster = span_between(start, clock());
    timing.pixels = pixel_count;
  } else {
    const std::string& world_id = world->definition.world_id;
    // The key covers what the raster depends on: world, rectangle, centre and scale. Zoom acts
    // only through the scale. While the map follows an aircraft, a move of a single millimetre
    // already causes a miss.
    const bool hit = cache.texture != 0 && cache.key && cache.key->world_id == world_id &&
                     SDL_RectEquals(&cache.key->rect, &rect) && cache.key->centre_x == view.centre_x &&
                     cache.key->centre_y == view.centre_y && cache.key->scale_mm == view.scale_mm;
    if (hit) {
      const Clock::time_point blit_start = clock();
      TAVU_TRY(canvas.copy_texture(cache.texture, rect));
      timing.terrain_cache_blit = span_between(blit_start, clock());
      timing.terrain_cache_hits = 1;
    } else {
      const Clock::time_point raster_start = clock();
      // Dropped before the pixels change, so that an early error return cannot leave the old key
      // describing a half-updated texture.
      cache.key.reset();
      if (cache.colour_table_world != world_id) {
        cache.colour_table = build_terrain_colour_table(world->palette);
        cache.colour_table_world = world_id;
      }
      // A texture has a fixed size, so a resize discards it. The new size is stored at once; if
      // creating the texture then fails, the zero handle makes the next frame try again.
      if (cache.width != W || cache.height != H) {
        if (cache.texture != 0) canvas.destroy_texture(cache.texture);
        cache.texture = 0;
        cache.width = W;
        cache.height = H;
      }
      cache.pixels.resize(std::size_t(W) * std::size_t(H));
      fill_terrain_raster(*world, view, cache.colour_table, cache.pixels, bands);
      const Clock::time_point upload_start = clock();
      timing.terrain_raster = span_between(raster_start, upload_start);
      // An empty map has nothing to upload. Its texture handle stays 0, so it counts as a miss on
      // every frame.
      if (cache.width != 0 && cache.height != 0) {
        const std::size_t expected = std::size_t(cache.width) * std::size_t(cache.height);
        if (cache.pixels.size() < expected) {
          return std::unexpected(
              fmt::format("map raster buffer too small: expected {}, got {}", expected, cache.pixels.size()));
        }
        if (cache.texture == 0) {
          auto texture = canvas.create_texture(cache.width, cache.height, ui2d::TextureAccess::Streaming);
          if (!texture) return support::forward_error(texture);
          cache.texture = *texture;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(cache.pixels.data());
        // Both the byte count and the row pitch use 4 bytes per word: a width of 800 gives a pitch
        // of 3200.
        TAVU_TRY(canvas.update_texture(cache.texture, {bytes, expected * 4}, cache.width * 4));
        // Every raster word is opaque: a plain copy shows the same pixels
        // as SDL's default alpha blend, at a fraction of its cost per pixel.
        TAVU_TRY(canvas.set_texture_blend_mode(cache.texture, SDL_BLENDMODE_NONE));
        TAVU_TRY(canvas.copy_texture(cache.texture, rect));
      }
      timing.texture_upload = span_between(upload_start, clock());
      // Stored only after upload and copy have succeeded, so a failed frame is rasterised again.
      cache.key = MapRasterKey{world_id, rect, view.centre_x, view.centre_y, view.scale_mm};
      timing.pixels = pixel_count;
      timing.terrain_cache_misses = 1;
    }
  }

  // Overlays come after the terrain, which would otherwise cover them, and take the same view so
  // that both share centre and scale.
  const Clock::time_point overlay_start = clock();
  auto overlay = draw_map_overlays(canvas, screen, state, view, clock);
  if (!overlay) return support::forward_error(overlay);
  timing.labels = overlay->labels;
  timing.trails = overlay->trails;
  // One reading ends both spans, so total also covers the view computation and the terrain before
  // the overlays.
  const Clock::time_point end = clock();
  timing.overlay = span_between(overlay_start, end);
  timing.total = span_between(start, end);
  return timing;
}

}  // namespace tavu::hud
