/*
 * Draws the overlay of the map from the client state: field markers with their labels, the contact
 * ring, trails, aircraft markers and the zoom legend, in that order, so later steps lie on top of
 * earlier ones. Positions go through project_to_map into pixels, and further offsets are added in
 * 64 bits or to values already clamped. Sizes come from two sources: presets chosen by the UI
 * scale, and lengths in 640 by 480 reference pixels scaled to the screen. Fields are handled in
 * two passes, markers first and then labels placed around them. Aircraft are classified and sorted
 * once, and both trails and markers use that order. A failed drawing call ends the overlay and its
 * error is returned.
 */
#include "client/hud/map_overlays.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "client/hud/flight_hud.h"
#include "client/hud/hud_draw.h"
#include "client/state/spawn_selection.h"
#include "client/state/session_queries.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/ui_scale.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::hud {
namespace {

using ui2d::at_scale;
using ui2d::PresetValues;
using ui2d::palette::rgba;
using Clock = std::chrono::steady_clock;

// Must agree with weight_offsets: the values 1, 2, 2 and 3 are the widths of the one, four, four
// and nine copies drawn there. The same number serves as text scale, shadow offset and halo depth.
constexpr PresetValues kLineWeight{1, 2, 2, 3};
// Text scale of the selected field's label, and also the side of the trail and smoke squares.
constexpr PresetValues kEnlarged{2, 3, 4, 6};
constexpr PresetValues kFieldBoxW{13, 21, 26, 39};
constexpr PresetValues kFieldBoxH{9, 14, 18, 27};
constexpr PresetValues kClosedHalfW{6, 10, 12, 18};
constexpr PresetValues kClosedHalfH{4, 6, 8, 12};
constexpr PresetValues kCrossHalf{4, 6, 8, 12};  // also the edge margin
constexpr PresetValues kBadgeOffset{9, 14, 18, 27};
constexpr PresetValues kBadgeW{3, 5, 6, 9};
constexpr PresetValues kBadgeH{5, 8, 10, 15};
constexpr PresetValues kSmallStep{3, 5, 6, 9};
constexpr PresetValues kLongTick{5, 8, 10, 15};
constexpr PresetValues kTickRowOffset{7, 11, 14, 21};
// Side of the square around a field that labels may not enter. Half of it reaches the outer edge
// of the side badge: at the smallest preset 21 / 2 = 10, and the badge ends at 9 + 3 / 2 = 10.
// Enlarging the badge or its offset means enlarging this too.
constexpr PresetValues kKeepOut{21, 34, 42, 63};
constexpr PresetValues kRunwayLong{7, 11, 14, 21};
constexpr PresetValues kRunwayShort{3, 5, 6, 9};

constexpr std::uint32_t kDarkBacking = rgba(12, 20, 24, 188);
constexpr std::uint32_t kDarkHalo = rgba(12, 20, 24, 210);
constexpr std::uint32_t kTextShadow = rgba(12, 20, 24, 188);
constexpr std::uint32_t kSelection = rgba(237, 243, 232, 255);
constexpr std::uint32_t kOwnColour = rgba(232, 244, 228, 255);
constexpr std::uint32_t kUnknownColour = rgba(126, 135, 140, 255);
constexpr std::uint32_t kDestroyedColour = rgba(201, 118, 46, 255);
constexpr std::uint32_t kSideBHalo = rgba(188, 198, 202, 160);
constexpr std::uint32_t kSmoke = rgba(154, 163, 160, 170);
constexpr std::uint32_t kRingColour = rgba(218, 224, 216, 148);
constexpr std::uint32_t kClosedColour = rgba(90, 100, 104, 255);

// With coordinates held from -2^30 to 2^30 - 1, the sum or difference of any two still fits in 32
// bits, so code further on can add and subtract clamped values directly.
constexpr std::int32_t kCoordLimit = 1 << 30;

std::int32_t clamp_coord(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -kCoordLimit, kCoordLimit - 1));
}

std::int32_t text_scale() { return at_scale(kLineWeight); }

// Pixels per reference pixel, taken from the width alone so that aircraft markers keep their
// proportions on any screen shape. A width of 1280 gives 2.0.
double unit() { return static_cast<double>(ui2d::screen_width()) / 640.0; }

// Halves round away from zero. NaN becomes 0, and the clamp comes before the cast because
// converting a double outside the int32 range is undefined.
std::int32_t round_to_int(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// A closed field is grey whichever side holds it, so the operational test comes first. Class 0 is
// side_a, 1 is side_b, and 2 covers both no side and any other side.
std::uint32_t field_marker_colour(int side_class, bool operational) {
  if (!operational) return kClosedColour;
  if (side_class == 0) return rgba(244, 92, 92);
  if (side_class == 1) return rgba(46, 54, 64);
  return rgba(126, 140, 134);
}

// Follows the same order of tests as the marker colour but uses lighter shades for the two sides.
// A side other than side_a and side_b has its own label colour here, while its marker shares the
// colour of a field without a side.
std::uint32_t field_label_colour(const protocol::WorldRuntimeFieldSnapshot& f) {
  if (!f.is_operational) return kClosedColour;
  if (!f.side_id) return rgba(126, 140, 134);
  if (*f.side_id == "side_a") return rgba(255, 154, 148);
  if (*f.side_id == "side_b") return rgba(188, 198, 202);
  return rgba(200, 212, 220);
}

std::uint32_t flown_side_colour(std::optional<std::string_view> side) {
  if (side && *side == "side_a") return rgba(244, 92, 92);
  if (side && *side == "side_b") return rgba(46, 54, 64);
  return rgba(126, 135, 140);
}

std::uint32_t aircraft_colour(const state::ClientState& state, const protocol::AircraftSnapshot& a,
                              AircraftMapClass c) {
  switch (c) {
    case AircraftMapClass::Own: return kOwnColour;
    case AircraftMapClass::Unknown: return kUnknownColour;
    case AircraftMapClass::Destroyed: return kDestroyedColour;
    default: return flown_side_colour(state::side_id_for_aircraft(state, a.aircraft_id));
  }
}

// An odd size is centred exactly; an even one has its extra pixel on the left and top. A width of
// 6 at x covers x - 3 to x + 2.
ui2d::DrawResult fill_centred(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                              std::uint32_t colour) {
  return fill_with(canvas, {clamp_coord(std::int64_t{x} - w / 2), clamp_coord(std::int64_t{y} - h / 2), w, h}, colour);
}

// The offsets a map line is drawn at: one, four or nine copies.
std::span<const SDL_Point> weight_offsets() {
  // Four copies thicken a line up and to the left, covering x - 1 to x, while nine copies are
  // centred on it. All offsets stay within one pixel of the line.
  static constexpr SDL_Point kOne[] = {{0, 0}};
  static constexpr SDL_Point kFour[] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};
  static constexpr SDL_Point kNine[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  switch (ui2d::ui_scale()) {
    case 1:
    case 2: return kFour;
    case 3: return kNine;
    default: return kOne;
  }
}

// The shadow goes first, one line weight right and down, so the text covers it where they overlap.
ui2d::DrawResult text_with_shadow(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::string_view text,
                                  std::uint32_t colour, std::uint32_t shadow, std::int32_t scale) {
  const std::int32_t s = text_scale();
  TAVU_TRY(ui2d::draw_bitmap_text(canvas, x + s, y + s, text, shadow, scale, true));
  return ui2d::draw_bitmap_text(canvas, x, y, text, colour, scale, true);
}

// A point of a marker: A along the nose, B across, turned by the yaw.
struct MarkerFrame {
  std::int32_t x;
  std::int32_t y;
  double c;
  double s;
  // At yaw 0 the nose points right and positive B points down the screen. At 90 degrees c is 0 and
  // s is 1, so A = 5 lands 5 pixels above the centre: positive yaw turns the marker anticlockwise.
  // The offset is rounded before the centre is added, so the shape keeps its pixels as the marker
  // moves.
  SDL_Point at(double a, double b) const {
    return {clamp_coord(std::int64_t{x} + round_to_int(a * c + b * s)),
            clamp_coord(std::int64_t{y} + round_to_int(b * c - a * s))};
  }
};

// Pixel rows of a closed outline filled by the crossing test at pixel
// centres, one run per fill.
ui2d::DrawResult fill_polygon(ui2d::Canvas2D& canvas, std::span<const SDL_Point, 5> p, std::uint32_t colour) {
  // Needs the fifth point to repeat the first. The crossing test walks four edges over points 0 to
  // 3, starting with the one from 3 to 0, so the repeated point adds no edge.
  TAVU_TRY(canvas.set_draw_color(ui2d::color_from_word(colour)));
  std::int32_t top = p[0].y, bottom = p[0].y, left = p[0].x, right = p[0].x;
  for (const SDL_Point& q : p) {
    top = std::min(top, q.y);
    bottom = std::max(bottom, q.y);
    left = std::min(left, q.x);
    right = std::max(right, q.x);
  }
  for (std::int32_t row = top; row <= bottom; ++row) {
    const double cy = row + 0.5;
    std::int32_t run_start = 0;
    bool in_run = false;
    // One column past the right edge is visited and counts as outside, which closes a run that
    // reaches the edge.
    for (std::int32_t col = left; col <= right + 1; ++col) {
      bool inside = false;
      if (col <= right) {
        const double cx = col + 0.5;
        for (std::size_t i = 0, j = 3; i < 4; j = i++) {
          const double yi = p[i].y, yj = p[j].y, xi = p[i].x, xj = p[j].x;
          // The first condition holds only when the edge's ends lie on different sides of the row
          // centre, so yj - yi is never zero in the division. Vertices are whole pixels and
          // centres lie at .5, so a centre never meets a vertex. Each crossing to the right flips
          // the state, and so a row through the arrow's notch can give two separate runs.
          if ((yi > cy) != (yj > cy) && cx < (xj - xi) * (cy - yi) / (yj - yi) + xi) inside = !inside;
        }
      }
      if (inside && !in_run) {
        run_start = col;
        in_run = true;
      } else if (!inside && in_run) {
        TAVU_TRY(canvas.fill_rect({run_start, row, col - run_start, 1}));
        in_run = false;
      }
    }
  }
  return {};
}

}  // namespace

AircraftMapClass classify_aircraft_for_map(const state::ClientState& state, const protocol::AircraftSnapshot& aircraft,
                                           std::optional<std::string_view> own_aircraft_id) {
  // Tested before ownership, so the player's own aircraft is also shown as destroyed once its
  // status is fatal.
  if (aircraft.status.fatal) return AircraftMapClass::Destroyed;
  if (own_aircraft_id && aircraft.aircraft_id == *own_aircraft_id) return AircraftMapClass::Own;
  const state::SessionMemberSnapshot* member = state::local_member(state);
  const auto theirs = state::side_id_for_aircraft(state, aircraft.aircraft_id);
  // A side missing on either end, or no local member at all, gives Unknown rather than a guess at
  // friend or foe.
  if (member == nullptr || !member->side_id || !theirs) return AircraftMapClass::Unknown;
  return *member->side_id == *theirs ? AircraftMapClass::SameSide : AircraftMapClass::DifferentSide;
}

// Lower numbers are drawn first and so lie underneath; the player's own aircraft ends up on top.
// The return after the switch covers values outside the enumeration and treats them as Unknown.
std::uint8_t aircraft_draw_order(AircraftMapClass c) {
  switch (c) {
    case AircraftMapClass::Destroyed: return 0;
    case AircraftMapClass::Unknown: return 1;
    case AircraftMapClass::SameSide: return 2;
    case AircraftMapClass::DifferentSide: return 3;
    case AircraftMapClass::Own: return 4;
  }
  return 1;
}

// Rounds to the nearest pixel by adding half the divisor: 7 on an 800-wide screen is (5600 + 320)
// / 640 = 9. This holds for values from zero up, since integer division truncates toward zero.
std::int32_t map_scale_x(std::int32_t v) {
  return static_cast<std::int32_t>((std::int64_t{v} * ui2d::screen_width() + 320) / 640);
}
std::int32_t map_scale_y(std::int32_t v) {
  return static_cast<std::int32_t>((std::int64_t{v} * ui2d::screen_height() + 240) / 480);
}

// Leaves the canvas's draw colour changed. The alpha of the colour is kept, unlike in
// draw_map_polyline.
ui2d::DrawResult draw_map_line(ui2d::Canvas2D& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                               std::int32_t y2, std::uint32_t colour) {
  TAVU_TRY(canvas.set_draw_color(ui2d::color_from_word(colour)));
  for (const SDL_Point& o : weight_offsets()) {
    TAVU_TRY(canvas.line(clamp_coord(std::int64_t{x1} + o.x), clamp_coord(std::int64_t{y1} + o.y),
                         clamp_coord(std::int64_t{x2} + o.x), clamp_coord(std::int64_t{y2} + o.y)));
  }
  return {};
}

namespace {

// Draws in whatever colour the canvas currently has, so the caller sets it once before its loop of
// shifted copies.
ui2d::DrawResult shifted_polyline(ui2d::Canvas2D& canvas, std::span<const SDL_Point, 5> points, std::int32_t dx,
                                  std::int32_t dy) {
  std::array<SDL_Point, 5> moved{};
  for (std::size_t i = 0; i < 5; ++i) {
    moved[i] = {clamp_coord(std::int64_t{points[i].x} + dx), clamp_coord(std::int64_t{points[i].y} + dy)};
  }
  return canvas.lines(moved);
}

// The four directions of a halo: left, right, up, down.
constexpr SDL_Point kHaloDirections[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

}  // namespace

ui2d::DrawResult draw_map_polyline(ui2d::Canvas2D& canvas, std::span<const SDL_Point, 5> points, std::uint32_t colour) {
  // The alpha is replaced by 255, so a translucent colour comes out opaque here.
  TAVU_TRY(canvas.set_draw_color(ui2d::color_from_word(ui2d::palette::with_alpha(colour, 255))));
  for (const SDL_Point& o : weight_offsets()) TAVU_TRY(shifted_polyline(canvas, points, o.x, o.y));
  return {};
}

// Lays copies at 1 to s pixels in each of the four directions, 8 of them at a line weight of 2.
// The line itself is not drawn, so the caller draws it afterwards, on top of the halo.
ui2d::DrawResult draw_line_halo(ui2d::Canvas2D& canvas, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                std::int32_t y2) {
  TAVU_TRY(canvas.set_draw_color(ui2d::color_from_word(kDarkHalo)));
  const std::int32_t s = text_scale();
  for (const SDL_Point& d : kHaloDirections) {
    for (std::int32_t k = 1; k <= s; ++k) {
      TAVU_TRY(canvas.line(clamp_coord(std::int64_t{x1} + d.x * k), clamp_coord(std::int64_t{y1} + d.y * k),
                           clamp_coord(std::int64_t{x2} + d.x * k), clamp_coord(std::int64_t{y2} + d.y * k)));
    }
  }
  return {};
}

ui2d::DrawResult draw_polyline_halo(ui2d::Canvas2D& canvas, std::span<const SDL_Point, 5> points,
                                    std::uint32_t colour) {
  TAVU_TRY(canvas.set_draw_color(ui2d::color_from_word(colour)));
  const std::int32_t s = text_scale();
  for (const SDL_Point& d : kHaloDirections) {
    for (std::int32_t k = 1; k <= s; ++k) TAVU_TRY(shifted_polyline(canvas, points, d.x * k, d.y * k));
  }
  return {};
}

// c and d are the full width and height and e is the arm length, all in reference pixels. Halving
// comes before scaling: a width of 15 gives 15 / 2 = 7, so at 640 wide the frame spans x - 7 to x
// + 7. Each corner gets one horizontal and one vertical arm, both pointing inward.
ui2d::DrawResult draw_corner_brackets(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::int32_t c,
                                      std::int32_t d, std::int32_t e, std::uint32_t colour) {
  const std::int32_t hw = map_scale_x(c / 2);
  const std::int32_t hh = map_scale_y(d / 2);
  const std::int32_t ax = map_scale_x(e);
  const std::int32_t ay = map_scale_y(e);
  const std::int32_t l = clamp_coord(std::int64_t{x} - hw), r = clamp_coord(std::int64_t{x} + hw);
  const std::int32_t t = clamp_coord(std::int64_t{y} - hh), b = clamp_coord(std::int64_t{y} + hh);
  const std::int32_t lines[8][4] = {{l, t, l + ax, t}, {l, t, l, t + ay}, {r, t, r - ax, t}, {r, t, r, t + ay},
                                    {r, b, r - ax, b}, {r, b, r, b - ay}, {l, b, l + ax, b}, {l, b, l, b - ay}};
  for (const auto& ln : lines) TAVU_TRY(draw_map_line(canvas, ln[0], ln[1], ln[2], ln[3], colour));
  return {};
}

// The y part is negated because screen y grows downward. The vector is capped at 12 reference
// pixels with its direction kept, and a capped one is truncated so that rounding can't lengthen it
// again. With u = 2 the cap is 24: a velocity of (60000, 80000) gives (30, -40), length 50, which
// scales to (14.4, -19.2) and ends at (14, -19).
SDL_Point velocity_vector_end(std::int32_t x, std::int32_t y, std::int32_t vx, std::int32_t vy, double u) {
  double ex = static_cast<double>(vx) / 2000.0;
  double ey = -static_cast<double>(vy) / 2000.0;
  const double length = std::hypot(ex, ey);
  const double limit = 12.0 * u;
  std::int32_t dx = 0, dy = 0;
  if (length > 0.0 && length > limit) {
    ex *= limit / length;
    ey *= limit / length;
    dx = static_cast<std::int32_t>(std::trunc(ex));
    dy = static_cast<std::int32_t>(std::trunc(ey));
  } else {
    dx = round_to_int(ex);
    dy = round_to_int(ey);
  }
  return {clamp_coord(std::int64_t{x} + dx), clamp_coord(std::int64_t{y} + dy)};
}

// Greedy placement: each label takes the first free place and is never moved again, so the order
// decides who wins. The result is in that order, not the input's, and refers to labels by index. A
// label that fits nowhere is left out, so the result can be shorter than the input.
std::vector<PlacedLabel> place_map_labels(std::span<const MapLabel> labels, const SDL_Rect& rect) {
  std::vector<std::size_t> order(labels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto group = [&](std::size_t i) { return labels[i].selected ? 0 : labels[i].hostile_traffic ? 1 : 2; };
  // The selected field comes first, then fields with hostile traffic, then the rest. Ordering by
  // field id inside a group keeps the outcome independent of the input order, so labels don't swap
  // places when the field list is reordered.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (group(a) != group(b)) return group(a) < group(b);
    return labels[a].field_id < labels[b].field_id;
  });
  const std::int32_t keep = at_scale(kKeepOut);
  const std::int32_t h = keep / 2;
  const std::int32_t g = at_scale(kSmallStep);
  const std::int32_t s = text_scale();
  std::vector<SDL_Rect> keep_out;
  keep_out.reserve(labels.size() * 2);
  // All markers are reserved before any label is placed, so an early label can't cover the marker
  // of a field handled later.
  for (const MapLabel& l : labels) keep_out.push_back({l.anchor.x - h, l.anchor.y - h, keep, keep});
  const std::int64_t L = std::int64_t{rect.x} + 2, T = std::int64_t{rect.y} + 2;
  const std::int64_t R = std::int64_t{rect.x} + rect.w - 2, B = std::int64_t{rect.y} + rect.h - 2;

  std::vector<PlacedLabel> placed;
  for (std::size_t index : order) {
    const MapLabel& label = labels[index];
    const std::int32_t k = label.selected ? at_scale(kEnlarged) : s;
    const std::int32_t th = 7 * k;
    const std::int64_t x = label.anchor.x, y = label.anchor.y;
    auto width_of = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, INT32_MAX)); };
    const std::int32_t side_y = clamp_coord(y - th / 2);
    // A centred label can grow only as far as the nearer border allows on both sides, hence twice
    // the smaller distance. Negative room becomes 0 in width_of.
    const std::int32_t centred_width = width_of(2 * std::min(R - x, x - L));
    // Tried in the order right, left, above, below. At the smallest preset keep is 21, h is 10 and
    // g is 3, so a label on the right starts at x - 10 + 21 + 3 = x + 14, and one on the left ends
    // at x - 13. Both leave three pixels clear of the reserved square.
    const MapLabelPlacement candidates[4] = {
        {width_of(R - (x - h + keep + g)), LabelAlign::Start, {clamp_coord(x - h + keep + g), side_y}},
        {width_of((x - h - g) - L), LabelAlign::End, {clamp_coord(x - h - g), side_y}},
        {centred_width, LabelAlign::Centre, {clamp_coord(x), clamp_coord(y - h - th - g)}},
        {centred_width, LabelAlign::Centre, {clamp_coord(x), clamp_coord(y - h + keep + g)}},
    };
    struct Option {
      std::string text;
      std::int32_t width;
      // Points into the candidates array of the same loop pass, so an option must not outlive that
      // pass.
      const MapLabelPlacement* at;
    };
    std::vector<Option> options;
    const std::int32_t whole = ui2d::bitmap_text_width(label.text, k);
    // Whole names are offered at every place before any shortened one, so a full name below the
    // marker wins over a cut one beside it.
    for (const auto& c : candidates) {
      if (c.width >= whole) options.push_back({label.text, whole, &c});
    }
    for (const auto& c : candidates) {
      // A name cut short beside its marker is read in full on the ready
      // room's panel and the deploy bar; the candidates are not reported.
      std::string cut = ui2d::uppercase_prefix_within(label.text, c.width, k);
      // Nothing is offered where not even one character fits, and a cut that equals the whole name
      // is already in the list.
      if (cut.empty() || cut == label.text) continue;
      const std::int32_t w = ui2d::bitmap_text_width(cut, k);
      options.push_back({std::move(cut), w, &c});
    }
    for (Option& o : options) {
      std::int64_t left = o.at->point.x;
      if (o.at->align == LabelAlign::End) left -= o.width;
      if (o.at->align == LabelAlign::Centre) left -= o.width / 2;
      // SDL treats a rectangle of zero width as empty and as touching nothing, so at least one
      // pixel is kept for the overlap test.
      const std::int32_t bw = std::max(o.width, 1);
      if (left < L || o.at->point.y < T || left + bw > R || std::int64_t{o.at->point.y} + th > B) continue;
      const SDL_Rect box{clamp_coord(left), o.at->point.y, bw, th};
      const bool free = std::none_of(keep_out.begin(), keep_out.end(),
                                     [&](const SDL_Rect& r) { return SDL_HasIntersection(&box, &r) == SDL_TRUE; });
      if (!free) continue;
      // The taken box is reserved as well, which keeps later labels off this one.
      keep_out.push_back(box);
      placed.push_back({index, std::move(o.text), box, k});
      break;
    }
  }
  return placed;
}

// The radius is 1.5 km in millimetres divided by the map scale in millimetres per pixel, and must
// match the distance named in draw_contact_ring's caption. A scale of 5000 gives 300 pixels and
// 19248 / 100 = 192 segments, about ten pixels each; small rings keep 64. A scale of zero or less
// counts as 1, and the radius is at least 1.
ContactRing contact_ring_for_scale(std::int32_t scale_mm) {
  ContactRing ring;
  ring.radius = std::max<std::int32_t>(1, 1'500'000 / std::max(scale_mm, 1));
  ring.segments = static_cast<std::int32_t>(std::max<std::int64_t>(64, (64 * std::int64_t{ring.radius} + 48) / 100));
  return ring;
}

// At most six ticks are shown, and the flag marks that there are more: 6 aircraft give six plain
// ticks, 9 give six with the last one long.
HostileTicks hostile_ticks_for(std::uint32_t hostile_count) {
  return {static_cast<std::int32_t>(std::min<std::uint32_t>(hostile_count, 6)), hostile_count > 6};
}

// Picks the newest point and then every second one before it, each step fainter by 9. Ten points
// and a small fleet give indices 9, 7, 5, 3, 1 with alphas 150 down to 114. From 12 aircraft on, a
// trail has at most 6 dots instead of 12, which bounds the drawing work. The condition 2 * k <
// point_count keeps the index from going below zero.
std::vector<TrailDot> trail_dots(std::size_t point_count, std::size_t aircraft_count) {
  std::vector<TrailDot> dots;
  if (point_count < 2) return dots;
  const std::size_t older = aircraft_count >= 12 ? 5 : 11;
  dots.push_back({point_count - 1, 150});
  for (std::size_t k = 1; k <= older && 2 * k < point_count; ++k) {
    dots.push_back({point_count - 1 - 2 * k, static_cast<std::uint8_t>(150 - 9 * k)});
  }
  return dots;
}

namespace {

// Markers and labels of the fields; the labels are placed after all
// markers so none is drawn under a later marker's backing box.
ui2d::DrawResult draw_fields(ui2d::Canvas2D& canvas, const state::ClientState& state, const MapView& view) {
  const SDL_Rect& rect = view.rect;
  const std::int32_t s = text_scale();
  const protocol::WorldRuntimeFieldSnapshot* selected = nullptr;
  // A spawn field is highlighted only while the local player has no aircraft.
  if (state.session.local_player_id && !state::has_local_aircraft(state)) selected = selected_spawn_field(state);
  std::vector<MapLabel> labels;
  for (const auto& f : state.session.world.fields) {
    const SDL_Point p = project_to_map(view, f.center_mm[0], f.center_mm[1]);
    const std::int64_t x = p.x, y = p.y;
    // Fields just outside the map are still handled, since part of a marker may reach in. Those
    // beyond the margin get neither a marker nor a label, and reserve no space among the labels.
    if (x < std::int64_t{rect.x} - 48 || x > std::int64_t{rect.x} + rect.w + 48 || y < std::int64_t{rect.y} - 16 ||
        y > std::int64_t{rect.y} + rect.h + 16) {
      continue;
    }
    const int side_class = !f.side_id ? 2 : *f.side_id == "side_a" ? 0 : *f.side_id == "side_b" ? 1 : 2;
    const std::uint32_t marker = field_marker_colour(side_class, f.is_operational);
    const bool is_selected = selected != nullptr && selected->field_id == f.field_id;
    const std::uint32_t hostile = is_hostile_to_local_side(state, f) ? f.active_aircraft_count : 0;
    // The runway bar stands upright only when the second size is the larger; a missing or square
    // rectangle gives a lying bar.
    const bool vertical = f.rectangle_size_mm && (*f.rectangle_size_mm)[1] > (*f.rectangle_size_mm)[0];
    const std::int32_t bw = at_scale(kFieldBoxW), bh = at_scale(kFieldBoxH);
    TAVU_TRY(fill_with(canvas, {p.x - bw / 2, p.y - bh / 2, bw, bh}, kDarkBacking));
    if (f.is_operational) {
      if (side_class != 2) {
        TAVU_TRY(canvas.set_draw_color(ui2d::color_from_word(marker)));
        // Nested outlines, each one pixel further in, build up the line weight: a box 21 wide at
        // weight 2 is drawn at 21 and 19. The loop stops before a size falls below 2.
        for (std::int32_t i = 0; i < s; ++i) {
          const std::int32_t w = bw - 2 * i, h = bh - 2 * i;
          if (w < 2 || h < 2) break;
          TAVU_TRY(canvas.outline_rect({p.x - w / 2, p.y - h / 2, w, h}));
        }
      } else {
        TAVU_TRY(draw_corner_brackets(canvas, p.x, p.y, 15, 11, 3, marker));
      }
      const std::int32_t rw = vertical ? at_scale(kRunwayShort) : at_scale(kRunwayLong);
      const std::int32_t rh = vertical ? at_scale(kRunwayLong) : at_scale(kRunwayShort);
      TAVU_TRY(fill_centred(canvas, p.x, p.y, rw, rh, marker));
    } else {
      const std::int32_t hw = at_scale(kClosedHalfW), hh = at_scale(kClosedHalfH);
      // Dashes and gaps are equally long. At weight 1 and half width 6 the dashes cover -6 to -5,
      // -2 to -1 and 2 to 3, and the last one, starting at 6, is cut to a single pixel so it
      // doesn't pass the corner.
      const std::int32_t dash = 2 * s, pitch = 4 * s;
      for (std::int32_t yy : {p.y - hh, p.y + hh}) {
        for (std::int32_t a = p.x - hw; a <= p.x + hw; a += pitch) {
          TAVU_TRY(draw_map_line(canvas, a, yy, std::min(a + dash - 1, p.x + hw), yy, marker));
        }
      }
      for (std::int32_t xx : {p.x - hw, p.x + hw}) {
        for (std::int32_t a = p.y - hh; a <= p.y + hh; a += pitch) {
          TAVU_TRY(draw_map_line(canvas, xx, a, xx, std::min(a + dash - 1, p.y + hh), marker));
        }
      }
      const std::int32_t c = at_scale(kCrossHalf);
      TAVU_TRY(draw_map_line(canvas, p.x - c, p.y - c, p.x + c, p.y + c, marker));
      TAVU_TRY(draw_map_line(canvas, p.x + c, p.y - c, p.x - c, p.y + c, marker));
    }
    // The badge sits left of the marker for side_a and right for side_b, so the sides differ by
    // position as well as by colour.
    if (side_class != 2) {
      const std::int32_t offset = at_scale(kBadgeOffset);
      TAVU_TRY(fill_centred(canvas, side_class == 0 ? p.x - offset : p.x + offset, p.y, at_scale(kBadgeW),
                            at_scale(kBadgeH), marker));
    }
    if (hostile > 0) {
      const HostileTicks ticks = hostile_ticks_for(hostile);
      const std::int32_t spacing = at_scale(kSmallStep);
      const std::int32_t y0 = p.y + at_scale(kTickRowOffset);
      for (std::int32_t i = 0; i < ticks.count; ++i) {
        // Centres the row under the marker: three ticks with a spacing of 3 stand at -3, 0 and 3.
        const std::int32_t tx = p.x - spacing * (ticks.count - 1) / 2 + i * spacing;
        const bool long_tick = ticks.last_long && i == ticks.count - 1;
        TAVU_TRY(
            draw_map_line(canvas, tx, y0, tx, y0 + (long_tick ? at_scale(kLongTick) : at_scale(kSmallStep)), marker));
      }
    }
    if (is_selected) TAVU_TRY(draw_corner_brackets(canvas, p.x, p.y, 29, 23, 5, kSelection));
    labels.push_back(
        {support::ascii_upper(f.display_name), f.field_id, p, field_label_colour(f), is_selected, hostile > 0});
  }
  for (const PlacedLabel& placed : place_map_labels(labels, rect)) {
    const MapLabel& label = labels[placed.label];
    TAVU_TRY(ui2d::draw_bitmap_text(canvas, placed.box.x + s, placed.box.y + s, placed.text, kTextShadow, placed.scale,
                                    true));
    TAVU_TRY(ui2d::draw_bitmap_text(canvas, placed.box.x, placed.box.y, placed.text, label.colour, placed.scale, true));
  }
  return {};
}

ui2d::DrawResult draw_contact_ring(ui2d::Canvas2D& canvas, const state::ClientState& state, const MapView& view) {
  const state::SessionMemberSnapshot* member = state::local_member(state);
  if (member == nullptr || !member->aircraft_id) return {};
  const auto it = state.fleet.aircraft.find(*member->aircraft_id);
  if (it == state.fleet.aircraft.end()) return {};
  // The same view of the aircraft is used in draw_marker, which keeps the ring centred on the
  // marker.
  const protocol::AircraftSnapshot& shown = state::aircraft_for_view(state, it->second);
  const SDL_Point c = project_to_map(view, shown.position.x, shown.position.y);
  const ContactRing ring = contact_ring_for_scale(view.scale_mm);
  SDL_Point previous{};
  // Runs to ring.segments inclusive so the last point returns to the first and closes the circle;
  // the first pass only records its start.
  for (std::int32_t i = 0; i <= ring.segments; ++i) {
    const double a = static_cast<double>(i) / ring.segments * 2.0 * std::numbers::pi;
    const SDL_Point q{clamp_coord(std::int64_t{c.x} + round_to_int(ring.radius * std::cos(a))),
                      clamp_coord(std::int64_t{c.y} + round_to_int(ring.radius * std::sin(a)))};
    if (i > 0) TAVU_TRY(draw_map_line(canvas, previous.x, previous.y, q.x, q.y, kRingColour));
    previous = q;
  }
  const std::int32_t s = text_scale();
  const std::string_view caption = "CONTACT LIMIT 1.5 KM";
  const std::int32_t w = ui2d::bitmap_text_width(caption, s);
  const std::int32_t margin = at_scale(kCrossHalf);
  const SDL_Rect& rect = view.rect;
  const std::int64_t lo = std::int64_t{rect.x} + margin;
  // On a map narrower than the caption the upper bound would fall below the lower one, which
  // std::clamp does not allow, so it is raised to lo and the caption starts at the left margin.
  const std::int64_t hi = std::max(lo, std::int64_t{rect.x} + rect.w - w - margin);
  const std::int32_t x = clamp_coord(std::clamp<std::int64_t>(std::int64_t{c.x} - w / 2, lo, hi));
  const std::int32_t y = clamp_coord(std::max<std::int64_t>(
      std::int64_t{c.y} - ring.radius - 7 * s - at_scale(kSmallStep), std::int64_t{rect.y} + margin));
  return text_with_shadow(canvas, x, y, caption, kRingColour, rgba(12, 20, 24, 188), s);
}

// The pointer refers into the fleet's container, so the list is valid only while the state is
// unchanged, here within one call of draw_map_overlays.
struct Ranked {
  const protocol::AircraftSnapshot* aircraft;
  AircraftMapClass cls;
};

ui2d::DrawResult draw_trails(ui2d::Canvas2D& canvas, const state::ClientState& state, const MapView& view,
                             const std::vector<Ranked>& ranked) {
  const std::int32_t size = at_scale(kEnlarged);
  for (const Ranked& r : ranked) {
    const auto* points = state::trail_points_for_aircraft(state, r.aircraft->aircraft_id);
    if (points == nullptr) continue;
    const std::uint32_t colour = aircraft_colour(state, *r.aircraft, r.cls);
    const auto dots = trail_dots(points->size(), state.fleet.aircraft.size());
    // Oldest first, so the newest dot lies on top.
    for (auto it = dots.rbegin(); it != dots.rend(); ++it) {
      const auto& q = (*points)[it->point];
      const SDL_Point p = project_to_map(view, q.x, q.y);
      TAVU_TRY(fill_centred(canvas, p.x, p.y, size, size, ui2d::palette::with_alpha(colour, it->alpha)));
    }
  }
  return {};
}

ui2d::DrawResult draw_marker(ui2d::Canvas2D& canvas, const state::ClientState& state, const MapView& view,
                             const Ranked& r) {
  const protocol::AircraftSnapshot& a = state::aircraft_for_view(state, *r.aircraft);
  const SDL_Point p = project_to_map(view, a.position.x, a.position.y);
  const SDL_Rect& rect = view.rect;
  // Judged by the centre alone: a marker whose centre lies on the border is drawn whole, one just
  // outside not at all.
  if (p.x < rect.x || std::int64_t{p.x} > std::int64_t{rect.x} + rect.w || p.y < rect.y ||
      std::int64_t{p.y} > std::int64_t{rect.y} + rect.h) {
    return {};
  }
  // Yaw is in thousandths of a degree, so 90000 becomes pi / 2.
  const double theta = static_cast<double>(a.attitude.yaw) / 1000.0 * std::numbers::pi / 180.0;
  const MarkerFrame f{p.x, p.y, std::cos(theta), std::sin(theta)};
  const double u = unit();
  switch (r.cls) {
    case AircraftMapClass::Own: {
      // Three strokes in the marker's frame: the body from 6 behind to 8 ahead, the wing 14 across
      // just ahead of the centre, and the tail 6 across.
      const double segs[3][4] = {{-6 * u, 0, 8 * u, 0}, {u, -7 * u, u, 7 * u}, {-4 * u, -3 * u, -4 * u, 3 * u}};
      for (const auto& sg : segs) {
        const SDL_Point a1 = f.at(sg[0], sg[1]), a2 = f.at(sg[2], sg[3]);
        TAVU_TRY(draw_line_halo(canvas, a1.x, a1.y, a2.x, a2.y));
        TAVU_TRY(draw_map_line(canvas, a1.x, a1.y, a2.x, a2.y, kOwnColour));
      }
      // Taken from the velocity, not the yaw, so it can point away from the nose.
      const SDL_Point end = velocity_vector_end(p.x, p.y, a.linear_velocity.x, a.linear_velocity.y, u);
      TAVU_TRY(draw_line_halo(canvas, p.x, p.y, end.x, end.y));
      TAVU_TRY(draw_map_line(canvas, p.x, p.y, end.x, end.y, kOwnColour));
      break;
    }
    case AircraftMapClass::Unknown: {
      const std::int32_t d = round_to_int(5 * u);
      const std::array<SDL_Point, 5> diamond{
          {{p.x, p.y - d}, {p.x + d, p.y}, {p.x, p.y + d}, {p.x - d, p.y}, {p.x, p.y - d}}};
      TAVU_TRY(draw_polyline_halo(canvas, diamond, kDarkHalo));
      TAVU_TRY(draw_map_polyline(canvas, diamond, kUnknownColour));
      break;
    }
    case AircraftMapClass::Destroyed: {
      const std::int32_t d = round_to_int(5 * u);
      const std::int32_t diagonals[2][4] = {{p.x - d, p.y - d, p.x + d, p.y + d}, {p.x + d, p.y - d, p.x - d, p.y + d}};
      for (const auto& dg : diagonals) {
        TAVU_TRY(draw_line_halo(canvas, dg[0], dg[1], dg[2], dg[3]));
        TAVU_TRY(draw_map_line(canvas, dg[0], dg[1], dg[2], dg[3], kDestroyedColour));
      }
      break;
    }
    // Same and different side share this arrow: its colour tells which side flies the aircraft,
    // not whether it is friendly. The point at -u pulls the rear edge in to form the notch, and
    // the fifth point repeats the nose to close the outline.
    default: {
      const auto side = state::side_id_for_aircraft(state, a.aircraft_id);
      const std::uint32_t colour = flown_side_colour(side);
      const std::array<SDL_Point, 5> arrow{
          {f.at(5 * u, 0), f.at(-4 * u, 4 * u), f.at(-u, 0), f.at(-4 * u, -4 * u), f.at(5 * u, 0)}};
      TAVU_TRY(draw_polyline_halo(canvas, arrow, side && *side == "side_b" ? kSideBHalo : kDarkHalo));
      TAVU_TRY(fill_polygon(canvas, arrow, colour));
      TAVU_TRY(draw_map_polyline(canvas, arrow, colour));
      break;
    }
  }
  if (a.status.smoke_present) {
    const std::int32_t size = at_scale(kEnlarged);
    // The puffs trail behind the nose direction and are drawn after the marker, whatever its
    // class.
    for (double along : {-6.0, -10.0, -14.0}) {
      const SDL_Point q = f.at(along * u, 0);
      TAVU_TRY(fill_centred(canvas, q.x, q.y, size, size, kSmoke));
    }
  }
  return {};
}

ui2d::DrawResult draw_legend(ui2d::Canvas2D& canvas, const state::ClientState& state, const MapView& view) {
  // Hidden for a player who is in the session without an aircraft, but shown when there is no
  // local player id at all.
  if (state.session.local_player_id && !state::has_local_aircraft(state)) return {};
  const std::int32_t s = text_scale();
  const std::string text = fmt::format("Z ZOOM OUT   C ZOOM IN   LVL {}", view.zoom);
  const std::int32_t w = ui2d::bitmap_text_width(text, s);
  const SDL_Rect& rect = view.rect;
  const std::int32_t x = rect.x + 10;
  // Leaves 10 pixels below the box: with a map 480 high and s = 1 the box starts at 453, is 17
  // high and ends at 470. On a very low map it is held 10 pixels below the top edge instead.
  const std::int32_t y = std::max(rect.y + rect.h - 7 * s - 20, rect.y + 10);
  const SDL_Rect box{x, y, w + 12, 7 * s + 10};
  TAVU_TRY(fill_with(canvas, box, rgba(8, 12, 24, 220)));
  TAVU_TRY(outline_with(canvas, box, rgba(64, 92, 128, 180)));
  return ui2d::draw_bitmap_text(canvas, x + 6, y + 5, text, rgba(196, 216, 240), s, true);
}

}  // namespace

std::expected<OverlayTiming, std::string> draw_map_overlays(ui2d::Canvas2D& canvas, const state::ClientState& state,
                                                            const MapView& view, const MonotonicClock& clock) {
  OverlayTiming timing;
  const Clock::time_point fields_start = clock();
  TAVU_TRY(draw_fields(canvas, state, view));
  const Clock::time_point fields_end = clock();
  TAVU_TRY(draw_contact_ring(canvas, state, view));

  const auto own_id = state::local_aircraft_id(state);
  std::vector<Ranked> ranked;
  ranked.reserve(state.fleet.aircraft.size());
  for (const auto& [id, a] : state.fleet.aircraft) ranked.push_back({&a, classify_aircraft_for_map(state, a, own_id)});
  // The sort is stable, so aircraft of equal rank keep the container's order among themselves.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& x, const Ranked& y) {
    return aircraft_draw_order(x.cls) < aircraft_draw_order(y.cls);
  });
  const Clock::time_point trails_start = clock();
  TAVU_TRY(draw_trails(canvas, state, view, ranked));
  timing.trails = span_between(trails_start, clock());
  for (const Ranked& r : ranked) TAVU_TRY(draw_marker(canvas, state, view, r));
  const Clock::time_point legend_start = clock();
  TAVU_TRY(draw_legend(canvas, state, view));
  // Label time is the field pass plus the legend, two stretches that are not adjacent. The contact
  // ring, the sorting and the aircraft markers count in neither timing.
  const auto labels = std::chrono::duration_cast<std::chrono::nanoseconds>(fields_end - fields_start) +
                      std::chrono::duration_cast<std::chrono::nanoseconds>(clock() - legend_start);
  // span_between takes two time points, so the summed duration is laid off from the clock's epoch.
  timing.labels = span_between(Clock::time_point{}, Clock::time_point{} + labels);
  return timing;
}

}  // namespace tavu::hud
