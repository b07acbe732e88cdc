#pragma once
// The full-screen tactical map: a north-up plan of the world coloured by
// the terrain material palette, with the session's fields, aircraft, trails,
// contact ring and legend drawn over it. The terrain is either kept in a
// raster uploaded to a streaming texture and reused while the view stands
// still, or drawn point by point every frame (the immediate mode).

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/canonical_world.h"
#include "client/state/client_state.h"
#include "client/ui2d/canvas.h"
#include "support/env.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

// The clock that measures drawing phases; tests pass a fake one.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
MonotonicClock steady_monotonic_clock();

// A duration as whole seconds and the nanoseconds beyond them.
struct SpanDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const SpanDuration&) const = default;
};
SpanDuration span_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

struct MapRenderTiming {
  SpanDuration total;
  SpanDuration terrain_raster;
  SpanDuration texture_upload;
  SpanDuration terrain_cache_blit;
  SpanDuration overlay;
  SpanDuration range_ring;
  SpanDuration labels;
  SpanDuration trails;
  std::uint32_t pixels = 0;
  std::uint32_t terrain_cache_hits = 0;
  std::uint32_t terrain_cache_misses = 0;
};

struct MapRasterKey {
  std::string world_id;
  SDL_Rect rect{};
  std::int32_t centre_x = 0;
  std::int32_t centre_y = 0;
  std::int32_t scale_mm = 0;
};

// The texture-mode state kept from frame to frame; its texture belongs to
// the canvas it is drawn on.
struct MapRasterCache {
  ui2d::TextureHandle texture = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;  // ARGB8888, row-major
  std::array<std::uint32_t, 256> colour_table{};
  std::optional<std::string> colour_table_world;
  std::optional<MapRasterKey> key;
};

// After a render reset: destroys the texture, forgets its size and the key,
// and empties the raster keeping its allocation.
void reset_cached_textures(MapRasterCache& cache, ui2d::Canvas2D& canvas);

// True only when TAVU_MAP_RENDERER, trimmed, is exactly "immediate".
bool map_renderer_is_immediate(const support::EnvLookup& env);

struct MapView {
  SDL_Rect rect{};
  std::int32_t scale_mm = 1;
  std::int32_t centre_x = 0;
  std::int32_t centre_y = 0;
  std::uint8_t zoom = 1;
};

std::int32_t map_scale_mm(const protocol::WorldRuntimeSnapshot& world, std::uint8_t zoom, std::int32_t width,
                          std::int32_t height);
MapView compute_map_view(const state::ClientState& state, std::uint8_t zoom, const SDL_Rect& rect);
// Screen point of a world point, clamped to the renderer's safe range.
SDL_Point project_to_map(const MapView& view, std::int32_t wx, std::int32_t wy);
// World point of map pixel (col, row).
std::int32_t map_column_world_x(const MapView& view, std::int32_t col);
std::int32_t map_row_world_y(const MapView& view, std::int32_t row);

// The ARGB8888 colour of a material with a palette (ramp beyond its end);
// outside the world (10, 14, 24).
std::uint32_t terrain_colour_word(std::span<const assets::PaletteEntry> palette, std::optional<std::uint8_t> material);
std::array<std::uint32_t, 256> build_terrain_colour_table(std::span<const assets::PaletteEntry> palette);

inline constexpr std::uint32_t kOutsideWorldWord = 0xFF0A0E18u;

// Fills `out` (rect width x height words) with the terrain colours of the
// view, walking rows and columns incrementally; bit-identical to one
// `terrain_material_at` per pixel. `bands`, when given, shares the rows out
// (to other threads); the words do not depend on how.
void fill_terrain_raster(const assets::CanonicalWorld& world, const MapView& view,
                         const std::array<std::uint32_t, 256>& table, std::span<std::uint32_t> out,
                         const ui2d::RowBands& bands = {});
// The same by one terrain query per pixel; the reference for tests and
// benchmarks.
void fill_terrain_raster_per_pixel(const assets::CanonicalWorld& world, const MapView& view,
                                   const std::array<std::uint32_t, 256>& table, std::span<std::uint32_t> out);

std::expected<MapRenderTiming, std::string> draw_tactical_map(ui2d::Canvas2D& canvas, ui2d::Screen screen,
                                                              MapRasterCache& cache, const state::ClientState& state,
                                                              const assets::CanonicalWorld* world, std::uint8_t zoom,
                                                              bool immediate, const SDL_Rect& rect,
                                                              const MonotonicClock& clock,
                                                              const ui2d::RowBands& bands = {});

}  // namespace tavu::hud
