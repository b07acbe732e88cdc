// The map overlays: label placement, aircraft classes and draw order,
// ring, hostile ticks, trails, legend and field markers.
#include <gtest/gtest.h>

#include "client/hud/map_overlays.h"
#include "client/ui2d/bitmap_font.h"
#include "client/ui2d/palette.h"
#include "client/ui2d/screen.h"
#include "tests/common/recording_canvas.h"
#include "tests/hud/frame_fixture.h"
#include "tests/ui2d/canvas_search.h"
#include "tests/common/first_screen.h"

namespace tavu::hud {
namespace {

using testing_screen::screen;

using testing::field;
using testing::session;
using ui2d::CanvasCallKind;
namespace palette = ui2d::palette;

class MapOverlay : public ::testing::Test {
 protected:
  // Each call gets a new canvas and raster cache, so calls recorded by one draw never count
  // towards another. EXPECT_TRUE is needed here because ASSERT_TRUE can only be used in a function
  // returning void.
  ui2d::RecordingCanvas draw(const state::ClientState& s, std::uint8_t zoom = 1) {
    ui2d::RecordingCanvas canvas;
    MapRasterCache cache;
    EXPECT_TRUE(draw_tactical_map(canvas, screen, cache, s, nullptr, zoom, false, {0, 0, 640, 480}, clock_.clock()));
    return canvas;
  }
  std::shared_ptr<state::testing::TestEnv> env_ = std::make_shared<state::testing::TestEnv>();
  testing::FakeClock clock_;
};

// Both flags start false; tests that need a selected or hostile label set the field afterwards.
MapLabel label(std::string text, std::string id, SDL_Point anchor) {
  return MapLabel{std::move(text), std::move(id), anchor, palette::kLightText, false, false};
}

TEST_F(MapOverlay, LabelPlacement) {
  // Near the right edge: the whole text on the left wins over a cut text on the right.
  std::vector<MapLabel> labels{label("LONGNAME", "f", {600, 240})};
  auto placed = place_map_labels(screen, labels, {0, 0, 640, 480});
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].text, "LONGNAME");
  // Eight letters at 6 pixels each, less the last gap, make 47, so the box spans 540 to 587 and
  // ends 13 left of the anchor. On the right it would start at 614 and reach 661, past the 640
  // edge.
  EXPECT_EQ(placed[0].box.x, 587 - 47);
  // Whole text fits nowhere: the first free cut position (right) is used.
  labels = {label("ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "f", {50, 30})};
  placed = place_map_labels(screen, labels, {0, 0, 100, 60});
  ASSERT_EQ(placed.size(), 1u);
  // From x = 64, five letters take 29 pixels and end at 93. A sixth would end at 99, beyond the
  // limit of 98 that the 2 pixel margin leaves.
  EXPECT_EQ(placed[0].text, "ABCDE");
  EXPECT_EQ(placed[0].box.x, 64);
  // No room anywhere: not drawn.
  labels = {label("NAME", "f", {15, 15})};
  EXPECT_TRUE(place_map_labels(screen, labels, {0, 0, 30, 30}).empty());
}

TEST_F(MapOverlay, LabelsKeepOutOfFieldsAndEachOther) {
  std::vector<MapLabel> labels;
  std::uint32_t seed = 7;
  for (int i = 0; i < 40; ++i) {
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same anchors on every
    // run. They crowd into x 170 to 469 and y 140 to 339, which makes labels compete for space.
    seed = seed * 1664525u + 1013904223u;
    labels.push_back(label("FIELD " + std::to_string(i), "f" + std::to_string(i),
                           {static_cast<int>(seed % 300) + 170, static_cast<int>((seed >> 12) % 200) + 140}));
  }
  // Labels 5 and 9 are moved out of the crowded block and sit in mid-list, so finding them first
  // and second in the result shows priority and not input order.
  labels[5].selected = true;
  labels[5].anchor = {100, 80};
  labels[9].hostile_traffic = true;
  labels[9].anchor = {540, 420};
  for (std::uint8_t preset : {0, 3}) {
    const ui2d::Screen screen(preset);
    const SDL_Rect rect{0, 0, screen.width(), screen.height()};
    const auto placed = place_map_labels(screen, labels, rect);
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed[0].label, 5u);  // the selected label goes first, enlarged
    EXPECT_EQ(placed[0].scale, preset == 0 ? 2 : 6);
    EXPECT_EQ(placed[1].label, 9u);
    // The kept-out square is centred on the anchor: 21 / 2 = 10 gives anchor - 10 to anchor + 10.
    // Preset 3 triples it to 63, as it triples the enlarged text scale from 2 to 6.
    const std::int32_t keep = preset == 0 ? 21 : 63;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const SDL_Rect& box = placed[i].box;
      EXPECT_GE(box.x, 2);
      EXPECT_LE(box.x + box.w, rect.w - 2);
      // Checks against all 40 anchors, not just those whose label was placed: a field keeps its
      // square even when its name found no room.
      for (const MapLabel& l : labels) {
        const SDL_Rect square{l.anchor.x - keep / 2, l.anchor.y - keep / 2, keep, keep};
        EXPECT_FALSE(SDL_HasIntersection(&box, &square)) << placed[i].text;
      }
      // Starting j below i tests each pair once. Boxes that merely touch do not count as
      // intersecting.
      for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(SDL_HasIntersection(&box, &placed[j].box));
    }
  }
}

TEST_F(MapOverlay, ClassesAndOrder) {
  auto s = session("side_a");
  state::testing::put(s, state::testing::member("p2", std::string("b1"), std::string("side_a")));
  state::testing::put(s, state::testing::member("p3", std::string("c1"), std::string("side_b")));
  state::testing::put(s, state::testing::member("p4", std::string("d1"), std::nullopt));
  struct Case {
    std::string id;
    bool fatal;
    AircraftMapClass cls;
  };
  // "own" matches through the id passed in, the others through the member who holds the aircraft.
  // "d1" has a member without a side and "nobody" has no member, and both end as Unknown. A fatal
  // status wins over own and over side.
  const Case cases[] = {
      {"own", false, AircraftMapClass::Own},     {"own", true, AircraftMapClass::Destroyed},
      {"b1", false, AircraftMapClass::SameSide}, {"c1", false, AircraftMapClass::DifferentSide},
      {"d1", false, AircraftMapClass::Unknown},  {"nobody", false, AircraftMapClass::Unknown},
      {"c1", true, AircraftMapClass::Destroyed},
  };
  for (const Case& c : cases) {
    auto a = state::testing::aircraft(c.id);
    a.status.fatal = c.fatal;
    EXPECT_EQ(classify_aircraft_for_map(s, a, std::string_view("own")), c.cls) << c.id;
  }
  // With no side for the local player there is nothing to compare, so "b1", SameSide above,
  // becomes Unknown.
  s.session.members["p1"].side_id.reset();
  EXPECT_EQ(classify_aircraft_for_map(s, state::testing::aircraft("b1"), std::nullopt), AircraftMapClass::Unknown);
  // A lower value is drawn earlier and so lies underneath: wrecks go below the rest, the own
  // aircraft above other sides.
  EXPECT_LT(aircraft_draw_order(AircraftMapClass::Destroyed), aircraft_draw_order(AircraftMapClass::Unknown));
  EXPECT_LT(aircraft_draw_order(AircraftMapClass::DifferentSide), aircraft_draw_order(AircraftMapClass::Own));

  // A destroyed own aircraft is the orange cross, drawn before every other aircraft.
  auto t = session("side_a");
  // "z1" sorts after "b1", so drawing in id order would put the cross last and fail the check
  // below.
  t.session.members["p1"].aircraft_id = "z1";
  auto own = state::testing::aircraft("z1");
  own.status.fatal = true;
  state::testing::put(t, own);
  state::testing::put(t, state::testing::member("p2", std::string("b1"), std::string("side_a")));
  state::testing::put(t, state::testing::aircraft("b1", {100'000, 0, 0}));
  const auto canvas = draw(t);
  std::optional<std::size_t> cross, friendly, own_silhouette;
  for (std::size_t i = 0; i < canvas.calls().size(); ++i) {
    const auto& c = canvas.calls()[i];
    // Only outlines count. The friendly red is also the fill colour of own-side runway bars, so
    // fills must not be taken for an aircraft.
    if (c.kind != CanvasCallKind::Line && c.kind != CanvasCallKind::Lines) continue;
    if (c.color == ui2d::CanvasColor{201, 118, 46, 255} && !cross) cross = i;
    if (c.color == ui2d::CanvasColor{244, 92, 92, 255} && !friendly) friendly = i;
    if (c.color == ui2d::CanvasColor{232, 244, 228, 255}) own_silhouette = i;
  }
  // An optional holding index 0 is still true, so a cross recorded as the very first call counts
  // as found. The assertion must come before the dereferences.
  ASSERT_TRUE(cross && friendly);
  EXPECT_LT(*cross, *friendly);
  EXPECT_FALSE(own_silhouette);
}

TEST_F(MapOverlay, RingTicksAndTrails) {
  // The radius is 1'500'000 divided by the scale: 100 at 15'000 and 200 at 7'500. A scale of 0
  // acts as 1 instead of dividing by zero.
  EXPECT_EQ(contact_ring_for_scale(15'000).radius, 100);
  EXPECT_EQ(contact_ring_for_scale(15'000).segments, 64);
  EXPECT_EQ(contact_ring_for_scale(7'500).radius, 200);
  EXPECT_EQ(contact_ring_for_scale(7'500).segments, 128);
  EXPECT_EQ(contact_ring_for_scale(0).radius, 1'500'000);

  // Ticks stop at six, and the long last one means "more than six". Exactly six therefore stays
  // short.
  EXPECT_EQ(hostile_ticks_for(9).count, 6);
  EXPECT_TRUE(hostile_ticks_for(9).last_long);
  EXPECT_EQ(hostile_ticks_for(3).count, 3);
  EXPECT_FALSE(hostile_ticks_for(3).last_long);
  EXPECT_EQ(hostile_ticks_for(6).count, 6);
  EXPECT_FALSE(hostile_ticks_for(6).last_long);

  // Dots run from the newest point backwards, every second point, each 9 less opaque: 150, 141,
  // down to 150 - 11 * 9 = 51. The second argument is the number of aircraft; at twelve the limit
  // falls from 12 dots to 6. A single point gives no dot.
  const auto dots = trail_dots(30, 5);
  ASSERT_EQ(dots.size(), 12u);
  EXPECT_EQ(dots[0].point, 29u);
  EXPECT_EQ(dots[0].alpha, 150);
  EXPECT_EQ(dots[1].point, 27u);
  EXPECT_EQ(dots[1].alpha, 141);
  EXPECT_EQ(dots[11].alpha, 51);
  EXPECT_EQ(trail_dots(30, 12).size(), 6u);
  EXPECT_EQ(trail_dots(1, 1).size(), 0u);
  EXPECT_EQ(trail_dots(2, 1).size(), 1u);

  // On the map: 12 aircraft with long trails give 6 dots each.
  auto s = session();
  for (int i = 0; i < 12; ++i) {
    const std::string id = "t" + std::to_string(i);
    state::testing::put(s, state::testing::aircraft(id, {i * 200'000, 0, 0}));
    std::vector<protocol::FixedVec3> trail;
    for (int k = 0; k < 30; ++k) trail.push_back({i * 200'000 - k * 50'000, k * 20'000, 0});
    s.fleet.aircraft_trails.insert_or_assign(id, trail);
  }
  // Trail dots are recognised by their 2 by 2 size alone, so another fill of that size in the
  // scene would change the count.
  auto count_dots = [](const ui2d::RecordingCanvas& c) {
    std::size_t n = 0;
    for (const auto& call : c.calls())
      n += call.kind == CanvasCallKind::FillRect && call.rect.w == 2 && call.rect.h == 2;
    return n;
  };
  EXPECT_EQ(count_dots(draw(s)), 72u);
  // Eleven aircraft are below the limit, so each trail doubles to 12 dots. The trail of "t11"
  // stays in the state but must not be drawn without its aircraft, hence 11 * 12 and not 12 * 12.
  s.fleet.aircraft.erase(std::string("t11"));
  EXPECT_EQ(count_dots(draw(s)), 11u * 12u);
}

TEST_F(MapOverlay, LineWeightHaloAndVelocity) {
  const std::array<SDL_Point, 5> quad{{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}};
  // For n = 1, 2, 2, 3 over the presets, a line is recorded n * n times and its halo 4 * n times.
  for (auto [preset, copies, halo] : {std::tuple{0, 1u, 4u}, {1, 4u, 8u}, {2, 4u, 8u}, {3, 9u, 12u}}) {
    const ui2d::Screen screen(static_cast<std::uint8_t>(preset));
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_map_line(canvas, screen, 10, 10, 20, 20, palette::rgba(1, 2, 3, 100)));
    EXPECT_EQ(canvas.count(CanvasCallKind::Line), copies);
    EXPECT_EQ(canvas.calls().back().color, (ui2d::CanvasColor{1, 2, 3, 100}));
    ASSERT_TRUE(draw_map_polyline(canvas, screen, quad, palette::rgba(1, 2, 3, 100)));
    EXPECT_EQ(canvas.count(CanvasCallKind::Lines), copies);
    EXPECT_EQ(canvas.calls().back().color.a, 255);  // polylines are opaque
    ui2d::RecordingCanvas halo_canvas;
    ASSERT_TRUE(draw_line_halo(halo_canvas, screen, 10, 10, 20, 10));
    EXPECT_EQ(halo_canvas.count(CanvasCallKind::Line), halo);
    EXPECT_EQ(halo_canvas.calls()[1].rect.x, 9);  // shifted left first
    ui2d::RecordingCanvas far;
    // The extreme coordinate is clamped to -2^30, which leaves room to shift the copies by a few
    // pixels without signed overflow.
    ASSERT_TRUE(draw_map_line(far, screen, INT32_MIN, INT32_MAX, 0, 0, palette::kLightText));
    EXPECT_EQ(far.calls()[1].rect.x, -(1 << 30));
  }
  struct Case {
    std::int32_t vx, vy;
    double u;
    SDL_Point end;
  };
  // Speed gives half a pixel per 1'000, so 10'000 moves 5, and the length is capped at 12 * u. For
  // 30'000 on both axes the length of about 21 is cut to 12, or 8 per axis. The last case is
  // capped at 36, or 25 per axis. Positive vy points up, so y falls.
  const Case cases[] = {
      {0, 0, 1.0, {100, 100}},
      {10'000, 0, 1.0, {105, 100}},
      {0, 10'000, 1.0, {100, 95}},
      {60'000, 0, 1.0, {112, 100}},
      {30'000, 30'000, 1.0, {108, 92}},
      {3'000, 0, 1.0, {102, 100}},
      {INT32_MIN, INT32_MAX, 3.0, {75, 75}},
  };
  for (const Case& c : cases) {
    const SDL_Point end = velocity_vector_end(100, 100, c.vx, c.vy, c.u);
    EXPECT_EQ(end.x, c.end.x) << c.vx << "," << c.vy;
    EXPECT_EQ(end.y, c.end.y) << c.vx << "," << c.vy;
  }
}

TEST_F(MapOverlay, FieldsAndLegend) {
  auto s = session("side_a");
  auto strip = field("F1", "Strip", "side_a", 0, 0);
  // The second extent is the longer, which turns this runway bar upright. "Flat" keeps the size
  // set by field() and lies level.
  strip.rectangle_size_mm = protocol::GroundPairMm{2'000'000, 3'000'000};
  auto flat = field("F2", "Flat", "side_a", 3'000'000, 0);
  auto theirs = field("F3", "Theirs", "side_b", -3'000'000, 0);
  theirs.active_aircraft_count = 9;
  s.session.world.fields = {strip, flat, theirs};
  auto red_fills = [](const ui2d::RecordingCanvas& c, int w, int h) {
    std::size_t n = 0;
    for (const auto& call : c.calls()) {
      n += call.kind == CanvasCallKind::FillRect && call.color == ui2d::CanvasColor{244, 92, 92, 255} &&
           call.rect.w == w && call.rect.h == h;
    }
    return n;
  };
  // The ready room: selection brackets, no legend.
  auto room = draw(s, 3);
  EXPECT_EQ(red_fills(room, 3, 7), 1u);  // vertical runway bar
  EXPECT_EQ(red_fills(room, 7, 3), 1u);  // horizontal
  const std::uint32_t legend = palette::rgba(196, 216, 240);
  // The same text, position and colour serve the absent check here and the present check after
  // spawning, so a wrong coordinate cannot pass both. "LVL 3" follows the zoom passed to draw.
  const std::string text = "Z ZOOM OUT   C ZOOM IN   LVL 3";
  EXPECT_FALSE(ui2d::testing::has_text(room, 16, 458, text, legend, 1));
  std::size_t brackets = 0;
  for (const auto& call : room.calls()) {
    brackets += call.kind == CanvasCallKind::Line && call.color == ui2d::CanvasColor{237, 243, 232, 255};
  }
  EXPECT_EQ(brackets, 8u);
  // Spawned: legend at the lower left, no selection.
  testing::spawn_local(s);
  const auto flying = draw(s, 3);
  EXPECT_TRUE(ui2d::testing::has_text(flying, 16, 458, text, legend, 1));
  // Nine hostile aircraft: six ticks, the last one long.
  // A recorded line holds its end points as (x, y, w, h) = (x1, y1, x2, y2).
  auto vertical_slate_lines = [](const ui2d::RecordingCanvas& c) {
    std::vector<std::pair<int, int>> out;
    for (const auto& call : c.calls()) {
      // Equal x at both ends selects vertical lines. The length is y2 - y1, so it is positive only
      // for a line recorded from top to bottom.
      if (call.kind == CanvasCallKind::Line && call.color == ui2d::CanvasColor{46, 54, 64, 255} &&
          call.rect.x == call.rect.w) {
        out.emplace_back(call.rect.x, call.rect.h - call.rect.y);
      }
    }
    return out;
  };
  const auto tick_lines = vertical_slate_lines(flying);
  // The total covers the whole map, so it also proves that the two own-side fields add no ticks.
  ASSERT_EQ(tick_lines.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(tick_lines[i].second, 3);
  EXPECT_EQ(tick_lines[5].second, 5);
  // The own side's field shows none, whatever its count.
  s.session.members["p1"].side_id = "side_b";
  EXPECT_TRUE(vertical_slate_lines(draw(s, 3)).empty());
}

}  // namespace
}  // namespace tavu::hud
