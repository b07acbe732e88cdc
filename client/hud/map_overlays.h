#pragma once
// What the tactical map draws over its terrain: field markers and their
// non-overlapping labels, the contact ring, aircraft trails and markers,
// and the zoom legend; with the map's line primitives, whose weight and
// halo follow the UI preset.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/hud/tactical_map.h"
#include "client/state/client_state.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"

namespace tavu::hud {

enum class AircraftMapClass : std::uint8_t { Own = 0, SameSide = 1, DifferentSide = 2, Unknown = 3, Destroyed = 4 };

AircraftMapClass classify_aircraft_for_map(const state::ClientState& state, const protocol::AircraftSnapshot& aircraft,
                                           std::optional<std::string_view> own_aircraft_id);
// Ascending: destroyed, unknown, same side, different side, own (on top).
std::uint8_t aircraft_draw_order(AircraftMapClass c);

// A length given at 640 x 480 scaled to the preset's screen.
std::int32_t map_scale_x(ui2d::Screen screen, std::int32_t v);
std::int32_t map_scale_y(ui2d::Screen screen, std::int32_t v);

ui2d::DrawResult draw_map_line(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t x1, std::int32_t y1,
                               std::int32_t x2, std::int32_t y2, std::uint32_t colour);
ui2d::DrawResult draw_map_polyline(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::span<const SDL_Point, 5> points,
                                   std::uint32_t colour);
ui2d::DrawResult draw_line_halo(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t x1, std::int32_t y1,
                                std::int32_t x2, std::int32_t y2);
ui2d::DrawResult draw_polyline_halo(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::span<const SDL_Point, 5> points,
                                    std::uint32_t colour);
ui2d::DrawResult draw_corner_brackets(ui2d::Canvas2D& canvas, ui2d::Screen screen, std::int32_t x, std::int32_t y,
                                      std::int32_t c, std::int32_t d, std::int32_t e, std::uint32_t colour);
SDL_Point velocity_vector_end(std::int32_t x, std::int32_t y, std::int32_t vx, std::int32_t vy, double u);

struct MapLabel {
  std::string text;
  std::string field_id;
  SDL_Point anchor{};
  std::uint32_t colour = 0;
  bool selected = false;
  bool hostile_traffic = false;
};

// Alignment of a candidate: the text begins at x, ends at x, or is centred
// on x.
enum class LabelAlign : std::uint8_t { Start = 0, End = 1, Centre = 2 };

struct MapLabelPlacement {
  std::int32_t width = 0;
  LabelAlign align = LabelAlign::Start;
  SDL_Point point{};
};

struct PlacedLabel {
  std::size_t label = 0;  // index into the given labels
  std::string text;       // whole or cut
  SDL_Rect box{};
  std::int32_t scale = 1;
};

// Sorts the labels (selected, hostile traffic, the rest; by field id) and
// places each at the first free candidate inside the rectangle; a label
// with no room is left out. Drawing follows the returned order.
std::vector<PlacedLabel> place_map_labels(ui2d::Screen screen, std::span<const MapLabel> labels, const SDL_Rect& rect);

// The ring around the own aircraft: radius in pixels and segment count.
struct ContactRing {
  std::int32_t radius = 1;
  std::int32_t segments = 64;
};
ContactRing contact_ring_for_scale(std::int32_t scale_mm);

// The hostile ticks under a field: their count and whether the last is long.
struct HostileTicks {
  std::int32_t count = 0;
  bool last_long = false;
};
HostileTicks hostile_ticks_for(std::uint32_t hostile_count);

// The alphas of an aircraft's trail dots, newest first, and the indices of
// the points they mark (into the oldest-first list).
struct TrailDot {
  std::size_t point = 0;
  std::uint8_t alpha = 0;
};
std::vector<TrailDot> trail_dots(std::size_t point_count, std::size_t aircraft_count);

struct OverlayTiming {
  SpanDuration labels;
  SpanDuration trails;
};

std::expected<OverlayTiming, std::string> draw_map_overlays(ui2d::Canvas2D& canvas, ui2d::Screen screen,
                                                            const state::ClientState& state, const MapView& view,
                                                            const MonotonicClock& clock);

}  // namespace tavu::hud
