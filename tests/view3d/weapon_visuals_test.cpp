// Local weapon visuals: decal, impact, explosion and bomb glyph shapes at
// every preset, tracers (first frame, streak, cockpit near limits), gun side,
// muzzle-flash marks and their seeds, and whose visuals are drawn.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/assets/client_asset_set.h"
#include "client/view3d/objects/weapon_visuals.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/object_scenes.h"

namespace tavu::view3d {
namespace {

// Marks around (cx, cy) as text rows from -r to r: '#' for `solid`, 'o' for
// `ring` colours (alpha ignored), '?' for any other colour.
std::vector<std::string> ascii(const std::vector<PointMark>& marks, std::int32_t cx, std::int32_t cy, std::int32_t r,
                               std::uint32_t solid, std::uint32_t ring = 0) {
  // The grid has 2r + 1 cells a side, so the centre (cx, cy) lands on row r, column r.
  std::vector<std::string> rows(static_cast<std::size_t>(2 * r + 1),
                                std::string(static_cast<std::size_t>(2 * r + 1), '.'));
  for (const PointMark& m : marks) {
    const std::int32_t x = m.x - cx + r, y = m.y - cy + r;
    // Marks outside the window are dropped silently, so a matching picture says nothing about
    // strays beyond r; extent() measures those.
    if (x < 0 || y < 0 || x > 2 * r || y > 2 * r) continue;
    const std::uint32_t rgb = m.colour & 0xFFFFFFu;
    // A ring of 0 means that no ring colour was asked for. Without that test a black mark would
    // show as 'o' instead of '?'. When marks share a cell, the last one wins.
    rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
        rgb == (solid & 0xFFFFFFu) ? '#' : (ring != 0 && rgb == (ring & 0xFFFFFFu) ? 'o' : '?');
  }
  return rows;
}

struct Extent {
  std::int32_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};
Extent extent(const std::vector<PointMark>& marks, std::int32_t cx, std::int32_t cy) {
  // The limits start inside out so that the first mark replaces all four. An empty list keeps min
  // above max, which no real shape can give.
  Extent e{1 << 30, -(1 << 30), 1 << 30, -(1 << 30)};
  for (const auto& m : marks) {
    e.min_x = std::min(e.min_x, m.x - cx);
    e.max_x = std::max(e.max_x, m.x - cx);
    e.min_y = std::min(e.min_y, m.y - cy);
    e.max_y = std::max(e.max_y, m.y - cy);
  }
  return e;
}

constexpr std::int32_t kCx = 320, kCy = 240;  // where a point straight ahead lands

TEST(WeaponVisualsScale, ReferencePixelsPerPreset) {
  // Each row holds the scaled 9, -9 and 1. Results are whole pixels and mirror about zero, so 9
  // and -9 give 14 and -14 at preset 1 and a shape stays symmetric around its centre.
  const std::int32_t expected[4][3] = {{9, -9, 1}, {14, -14, 2}, {18, -18, 2}, {27, -27, 3}};
  for (std::uint8_t p = 0; p < 4; ++p) {
    EXPECT_EQ(scale_reference_pixels(9, p), expected[p][0]);
    EXPECT_EQ(scale_reference_pixels(-9, p), expected[p][1]);
    EXPECT_EQ(scale_reference_pixels(1, p), expected[p][2]);
  }
  EXPECT_EQ(scale_reference_pixels(9, 7), 9);  // unknown presets count as 0
}

TEST(WeaponVisualsDecals, DitheredDiscInsideARing) {
  state::ClientState s = testing::scene_state();
  s.weapons.bomb_impact_markers.push_back({{10000, 0, 0}, 0});
  WeaponDrawLists lists;
  collect_bomb_decals(lists, s.weapons.bomb_impact_markers, testing::axis_view(), 0);
  const std::vector<std::string> expected = {
      ".........o.........", ".....ooooooooo.....", "....oo.#..#..oo....", "...o..#..#..#..o...", "..o..#..#..#..#.o..",
      ".oo.#..#..#..#..oo.", ".o.#..#..#..#..#.o.", ".o#..#..#..#..#..o.", ".o..#..#..#..#..#o.", "oo.#..#..#..#..#.oo",
      ".o#..#..#..#..#..o.", ".o..#..#..#..#..#o.", ".o.#..#..#..#..#.o.", ".oo..#..#..#..#.oo.", "..o.#..#..#..#..o..",
      "...o..#..#..#..o...", "....oo..#..#.oo....", ".....ooooooooo.....", ".........o.........",
  };
  EXPECT_EQ(ascii(lists.points, kCx, kCy, 9, kDecalInner, kDecalRing), expected);
  for (std::uint8_t p = 1; p < 4; ++p) {
    WeaponDrawLists scaled;
    collect_bomb_decals(scaled, s.weapons.bomb_impact_markers, testing::axis_view(), p);
    // The number of marks must not grow with the preset: the same cells move apart, and the gaps
    // between them are not filled.
    EXPECT_EQ(scaled.points.size(), lists.points.size());
    const std::int32_t r = scale_reference_pixels(9, p);
    const Extent e = extent(scaled.points, kCx, kCy);
    EXPECT_EQ(e.min_x, -r);
    EXPECT_EQ(e.max_x, r);
    EXPECT_EQ(e.max_y, r);
  }
}

TEST(WeaponVisualsDecals, FadeWithAge) {
  struct Case {
    std::uint8_t age;
    std::uint32_t inner, ring;
  };
  // Alpha falls in a straight line towards age 120. At 60 the starting 150 and 100 are halved; at
  // 119 one 120th is left, 1.25 and 0.83, and both are expected as 1, so the last frame still
  // shows.
  const Case cases[] = {{0, 150, 100}, {60, 75, 50}, {119, 1, 1}};
  for (const Case& c : cases) {
    state::ClientState s = testing::scene_state();
    s.weapons.bomb_impact_markers.push_back({{10000, 0, 0}, c.age});
    WeaponDrawLists lists;
    collect_bomb_decals(lists, s.weapons.bomb_impact_markers, testing::axis_view(), 0);
    ASSERT_FALSE(lists.points.empty());
    for (const auto& m : lists.points) {
      // Alpha sits in the top byte, so fading leaves the low 24 bits alone and they still tell
      // ring marks from inner ones.
      const std::uint32_t alpha = m.colour >> 24;
      EXPECT_EQ(alpha, (m.colour & 0xFFFFFFu) == kDecalRing ? c.ring : c.inner) << int{c.age};
    }
  }
  state::ClientState s = testing::scene_state();
  // Age 120 is the first at which a marker draws nothing, one past the faint 119 case above.
  s.weapons.bomb_impact_markers.push_back({{10000, 0, 0}, 120});
  s.weapons.bomb_impact_markers.push_back({{999, 0, 0}, 0});  // nearer than 1 m
  WeaponDrawLists lists;
  collect_bomb_decals(lists, s.weapons.bomb_impact_markers, testing::axis_view(), 0);
  EXPECT_TRUE(lists.points.empty());
}

// Previous and current are equal, so the round has no motion of its own and its mark falls exactly
// on the given point. Age 3 keeps it clear of the first-frame spark. Callers set the weapon,
// flight state and linger they need.
state::LocalShotVisual round_at(protocol::FixedVec3 current, protocol::FixedVec3 start = {}) {
  state::LocalShotVisual v;
  v.origin = start;
  v.previous = current;
  v.current = current;
  v.age = 3;
  return v;
}

// The layer is 640 x 480 to match kCx and kCy. Tests use a new capture for each draw, so that
// pixel counts and marks from one pass do not mix with the next.
struct PassCapture {
  testing::FrameLayerScope frame{640, 480};
  std::vector<MuzzleFlashMark> marks;
  PresentResult result;
};

WeaponVisualsInput input_for(const state::ClientState& s, std::uint8_t preset = 0) {
  WeaponVisualsInput in;
  in.scene = &testing::kept_scene(s);
  in.view = testing::axis_view();
  in.preset = preset;
  return in;
}

TEST(WeaponVisualsImpacts, PatternByPositionColourByTarget) {
  // Sum of coordinates 10000: pattern 10000 mod 3 = 1.
  state::ClientState s = testing::scene_state();
  auto ground = round_at({10000, 0, 0});
  ground.flight_state = state::ShotFlightState::HitGround;
  // One frame of linger is the least that still draws; the case with 0 further down expects an
  // empty frame.
  ground.linger = 1;
  s.weapons.local_shot_visuals.push_back(ground);
  PassCapture cap;
  cap.result = draw_local_weapon_visuals(input_for(s), cap.marks, cap.frame.target());
  ASSERT_TRUE(cap.result);
  // The same marks, drawn through the line-list pass.
  const std::vector<std::string> expected = {
      "#..#..#..", ".#.#.#...", "..#.#....", "##...##..", "..#.#....",
      ".#.#.#...", "#..#..#..", ".........", ".........",
  };
  std::vector<std::string> drawn(9, std::string(9, '.'));
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      // The window is 9 x 9 around the centre, hence the offset of 4. Layer pixels hold red and
      // blue the other way round from the colour constants, so each constant goes through
      // swap_red_blue before it is compared. Zero is a pixel nothing was drawn on.
      const std::uint32_t p = cap.frame.pixel(kCx - 4 + x, kCy - 4 + y);
      if (p != 0)
        drawn[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = p == swap_red_blue(kImpactGround) ? '#' : '?';
    }
  }
  EXPECT_EQ(drawn, expected);
  // The same cells spread by the preset's scale.
  for (std::uint8_t preset = 1; preset < 4; ++preset) {
    PassCapture scaled;
    ASSERT_TRUE(draw_local_weapon_visuals(input_for(s, preset), scaled.marks, scaled.frame.target()));
    // The top row "#..#..#.." has cells at offsets -4, -1 and 2, so -4 and 2 are its two ends. At
    // preset 1 they move to -6 and 3.
    const std::int32_t far = scale_reference_pixels(-4, preset), near = scale_reference_pixels(2, preset);
    EXPECT_EQ(scaled.frame.pixel(kCx + far, kCy + far), swap_red_blue(kImpactGround)) << int{preset};
    EXPECT_EQ(scaled.frame.pixel(kCx + near, kCy + far), swap_red_blue(kImpactGround)) << int{preset};
    // The neighbour stays empty, which shows that scaling moves the cells apart and leaves each
    // mark one pixel wide.
    EXPECT_EQ(scaled.frame.pixel(kCx + far + 1, kCy + far), 0u) << int{preset};
  }

  // Aircraft hits take the other colour; without flash frames nothing is drawn.
  for (const auto& [state, linger, colour] : {std::tuple{state::ShotFlightState::HitAircraft, 1, kImpactAircraft},
                                              std::tuple{state::ShotFlightState::HitGround, 0, 0u}}) {
    state::ClientState t = testing::scene_state();
    auto v = round_at({10000, 1, 0});  // sum 10001: pattern 2
    v.flight_state = state;
    v.linger = static_cast<std::uint8_t>(linger);
    t.weapons.local_shot_visuals.push_back(v);
    PassCapture c;
    ASSERT_TRUE(draw_local_weapon_visuals(input_for(t), c.marks, c.frame.target()));
    // A colour of 0 in the table stands for the case that must draw nothing.
    EXPECT_EQ(c.frame.drawn() > 0, colour != 0);
    if (colour != 0) {
      EXPECT_EQ(c.frame.pixel(kCx - 4, kCy - 4), swap_red_blue(colour));
      EXPECT_EQ(c.frame.pixel(kCx - 3, kCy - 4), 0u);  // pattern 2's top row: #.....#.
    }
  }
}

TEST(WeaponVisualsBombs, ExplosionStarburstPerPreset) {
  // These are 16 reference pixels at each preset's scale; at preset 1, 16 * 1.6 = 25.6 gives 26.
  // Diagonal rays reach this far in both x and y, so they end at the corners of the square that
  // the straight rays touch.
  const std::int32_t reach[4] = {16, 26, 32, 48};
  for (std::uint8_t p = 0; p < 4; ++p) {
    state::ClientState s = testing::scene_state();
    auto bomb = round_at({10000, 0, 0});
    bomb.weapon = protocol::WeaponSlot::Secondary;
    bomb.flight_state = state::ShotFlightState::HitGround;
    bomb.linger = 8;
    s.weapons.local_shot_visuals.push_back(bomb);
    PassCapture cap;
    ASSERT_TRUE(draw_local_weapon_visuals(input_for(s, p), cap.marks, cap.frame.target()));
    EXPECT_EQ(cap.frame.pixel(kCx, kCy), swap_red_blue(kExplosionCore)) << int{p};
    EXPECT_EQ(cap.frame.pixel(kCx + reach[p], kCy + reach[p]), swap_red_blue(kExplosionRays)) << int{p};
    EXPECT_EQ(cap.frame.pixel(kCx - reach[p], kCy), swap_red_blue(kExplosionRays)) << int{p};
  }
  // The core diamond at 640: 41 cells within |dx| + |dy| <= 4.
  state::ClientState s = testing::scene_state();
  auto bomb = round_at({10000, 0, 0});
  bomb.weapon = protocol::WeaponSlot::Secondary;
  bomb.flight_state = state::ShotFlightState::HitGround;
  bomb.linger = 1;
  s.weapons.local_shot_visuals.push_back(bomb);
  PassCapture cap;
  ASSERT_TRUE(draw_local_weapon_visuals(input_for(s), cap.marks, cap.frame.target()));
  std::size_t core = 0;
  for (std::uint32_t px : cap.frame.layer().pixels) core += px == swap_red_blue(kExplosionCore) ? 1 : 0;
  // The exact count also shows that no ray covers part of the core: a ray pixel painted over it
  // would lower the sum. The diamond holds 2 * 4 * 5 + 1 = 41 cells.
  EXPECT_EQ(core, 41u);
}

TEST(WeaponVisualsBombs, GlyphWithoutABodyMesh) {
  struct Case {
    std::uint8_t preset;
    std::int32_t bar_lo, bar_hi, post_lo, post_hi, dot;
  };
  // The offsets are the preset 0 shape scaled part by part: bar ends at 2, post ends at 1 and the
  // dot at 3. At preset 1 these become 3, 2 and 5. The dot lies on one side only, so the glyph is
  // not symmetric.
  const Case cases[] = {{0, -2, 2, -1, 1, 3}, {1, -3, 3, -2, 2, 5}, {2, -4, 4, -2, 2, 6}, {3, -6, 6, -3, 3, 9}};
  for (const Case& c : cases) {
    state::ClientState s = testing::scene_state();
    auto bomb = round_at({10000, 0, 0});
    bomb.weapon = protocol::WeaponSlot::Secondary;
    s.weapons.local_shot_visuals.push_back(bomb);
    PassCapture cap;
    ASSERT_TRUE(draw_local_weapon_visuals(input_for(s, c.preset), cap.marks, cap.frame.target()));
    const std::uint32_t glyph = swap_red_blue(kBombGlyph);
    EXPECT_EQ(cap.frame.pixel(kCx + c.bar_lo, kCy), glyph) << int{c.preset};
    EXPECT_EQ(cap.frame.pixel(kCx + c.bar_hi, kCy), glyph) << int{c.preset};
    EXPECT_EQ(cap.frame.pixel(kCx, kCy + c.post_lo), glyph) << int{c.preset};
    EXPECT_EQ(cap.frame.pixel(kCx, kCy + c.post_hi), glyph) << int{c.preset};
    EXPECT_EQ(cap.frame.pixel(kCx + c.dot, kCy), glyph) << int{c.preset};
  }
}

TEST(WeaponVisualsBombs, BodyMeshWhenTheAssetsHaveOne) {
  client_assets::ClientAssetSet assets;
  assets.bomb_body = client_assets::ScaledMesh{testing::box_mesh(1, 0.5f, 0.5f, {90, 90, 90, 255}), 300};
  state::ClientState s = testing::scene_state();
  auto bomb = round_at({6000, 0, 0});
  bomb.weapon = protocol::WeaponSlot::Secondary;
  s.weapons.local_shot_visuals.push_back(bomb);
  PassCapture cap;
  WeaponVisualsInput in = input_for(s);
  in.view = testing::axis_view({0, 0, 0}, 640.0f);
  in.assets = &assets;
  ASSERT_TRUE(draw_local_weapon_visuals(in, cap.marks, cap.frame.target()));
  EXPECT_GT(cap.frame.drawn(), 10u);
  // A pixel count alone could not tell the mesh from the fallback glyph, so the centre colour is
  // checked too.
  EXPECT_NE(cap.frame.pixel(kCx, kCy), swap_red_blue(kBombGlyph));
}

state::LocalShotVisual fresh_round(std::uint32_t age) {
  state::LocalShotVisual v;
  v.presented_origin = protocol::FixedVec3{5000, 0, 0};
  v.presented_velocity = protocol::FixedVec3{600000, 0, 200};
  v.origin = {5000, 0, 0};
  // At age 0 all positions coincide with the origin, so the round has no length to draw. At age 1
  // the current point is 10000 further along x, which is 600000 / 60.
  v.previous = age == 0 ? v.origin : protocol::FixedVec3{5000, 0, 0};
  v.current = age == 0 ? v.origin : protocol::FixedVec3{15000, 0, 0};
  v.age = age;
  return v;
}

TEST(WeaponVisualsTracers, FirstFrameSplatThenAStreakFromTheMuzzle) {
  const auto first = tracer_points(fresh_round(0));
  EXPECT_EQ(first.a, (Vec3{5000, 0, 0}));
  EXPECT_EQ(first.c, (Vec3{5000, 0, 0}));
  const auto second = tracer_points(fresh_round(1));
  EXPECT_EQ(second.a, (Vec3{5000, 0, 0}));
  EXPECT_EQ(second.c, (Vec3{15000, 0, 0}));  // the muzzle plus one 60th of the launch velocity

  state::ClientState s = testing::scene_state();
  s.weapons.local_shot_visuals.push_back(fresh_round(0));
  PassCapture cap;
  ASSERT_TRUE(draw_local_weapon_visuals(input_for(s), cap.marks, cap.frame.target()));
  // The 3 x 3 spark at the muzzle and nothing else.
  EXPECT_EQ(cap.frame.drawn(), 9u);
  // One corner of the block, so the nine pixels cannot be a line or a blob to one side.
  EXPECT_EQ(cap.frame.pixel(kCx - 1, kCy + 1), swap_red_blue(kMuzzleSplat));

  // The same round with splats turned off must leave the frame empty, because at age 0 the
  // tracer's two ends are one point and there is no streak to fall back on.
  WeaponVisualsInput from_cockpit = input_for(s);
  from_cockpit.draw_muzzle_splats = false;
  PassCapture none;
  ASSERT_TRUE(draw_local_weapon_visuals(from_cockpit, none.marks, none.frame.target()));
  EXPECT_EQ(none.frame.drawn(), 0u);
}

TEST(WeaponVisualsTracers, CockpitNearLimits) {
  // A round fired along the view 200 mm ahead of the eye, now 3 m out.
  state::LocalShotVisual v;
  // The path runs 300 off the view axis on purpose. Straight along the axis, each depth would
  // project to the same pixel and the near limit could not be seen; off the axis, nearer points
  // land further from the centre.
  v.origin = {200, 0, -300};
  v.previous = {2000, 0, -300};
  v.current = {3000, 0, -300};
  v.age = 2;
  state::ClientState s = testing::scene_state();
  s.weapons.local_shot_visuals.push_back(v);
  WeaponVisualsInput in = input_for(s);
  in.near_offset = 600.0f;
  in.min_tracer_length = 400.0f;
  in.draw_muzzle_splats = false;
  PassCapture cap;
  ASSERT_TRUE(draw_local_weapon_visuals(in, cap.marks, cap.frame.target()));
  // Nothing nearer than 1600 mm: the streak starts where the view depth is 1600.
  const ViewProjection view = in.view;
  const auto tail = project_view_point(view, {1600, 0, -300});
  ASSERT_TRUE(tail);
  EXPECT_NE(cap.frame.pixel(tail->x, tail->y), 0u);
  // Depth 1300 lies on the round's path but before the 1600 limit, so its pixel must stay blank
  // although the streak would cross it if it ran back to the muzzle.
  const auto nearer = project_view_point(view, {1300, 0, -300});
  EXPECT_EQ(cap.frame.pixel(nearer->x, nearer->y), 0u);

  // A head at 1500 mm is not drawn at all from the cockpit, but is from outside.
  s.weapons.local_shot_visuals[0].current = {1500, 0, -300};
  // The input is not rebuilt after this edit, so the test relies on its scene reading the rounds
  // from s. Previous moves as well, to keep it behind the new head so that the round still flies
  // forwards.
  s.weapons.local_shot_visuals[0].previous = {1000, 0, -300};
  {
    PassCapture pov;
    ASSERT_TRUE(draw_local_weapon_visuals(in, pov.marks, pov.frame.target()));
    EXPECT_EQ(pov.frame.drawn(), 0u);
  }
  // With the smaller offset and no minimum length, the head at 1500 is far enough out to be drawn.
  // Only these two fields change between the passes, so they alone decide the result.
  in.near_offset = 25.0f;
  in.min_tracer_length = 0.0f;
  PassCapture chase;
  ASSERT_TRUE(draw_local_weapon_visuals(in, chase.marks, chase.frame.target()));
  EXPECT_GT(chase.frame.drawn(), 0u);
}

TEST(WeaponVisualsGuns, SideFromSequenceNumbers) {
  // Odd numbers belong to the right gun and even ones to the left, except 0, which counts as
  // right. A bare parity test would get that first case wrong.
  const std::pair<std::uint32_t, bool> cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {4, false}, {5, true}};
  for (const auto& [n, right] : cases) EXPECT_EQ(right_gun_from_sequence(n), right) << n;
}

TEST(WeaponVisualsGuns, SeedsAreTheSplitmix64Finaliser) {
  // The first two outputs of the splitmix64 generator seeded with 0.
  EXPECT_EQ(splitmix64_finish(0x9E3779B97F4A7C15ull), 0xE220A8397B1DCDAFull);
  // The generator adds its increment before each output, so the second input is the first doubled
  // modulo 2^64; the carry out of the top bit is lost.
  EXPECT_EQ(splitmix64_finish(0x3C6EF372FE94F82Aull), 0x6E789E6AA1B965F4ull);
  state::LocalShotVisual v;
  v.client_shot_id = 77;
  // A client shot id is returned as it is, unmixed; the finaliser is applied later, when the
  // mark's seed is made.
  EXPECT_EQ(visual_hash(v), 77u);
  v.client_shot_id.reset();
  v.origin = {1, -1, 2};
  // Without an id the hash comes from the origin. Each coordinate is taken as an unsigned 32-bit
  // value before it is widened, so -1 enters as 0xFFFFFFFF and not as a 64-bit -1, and the three
  // products are joined by XOR.
  EXPECT_EQ(visual_hash(v), 0x9E3779B1ull ^ (0xFFFFFFFFull * 0x85EBCA77ull) ^ (2 * 0xC2B2AE3Dull));
}

// The input points at this object's own aircraft and at the scene kept for its state. Keep a
// MarkScene where it was built: a copy would still point into the first one.
struct MarkScene {
  state::ClientState state = testing::scene_state();
  protocol::AircraftSnapshot own = testing::make_aircraft({"me", 0, 0, 0});
  WeaponVisualsInput in;
  MarkScene() {
    in.scene = &testing::kept_scene(state);
    in.view = testing::axis_view({-10000, 0, 0});
    in.overlay.aircraft = &own;
    in.overlay.preset = 1;
  }
  state::LocalShotVisual round(std::uint32_t age, std::optional<std::uint32_t> seq) const {
    state::LocalShotVisual v;
    v.owner_aircraft_id = "me";
    v.client_shot_id = seq;
    // Positive y is left of the nose, yet the tests expect a right-hand mark for sequence 3, so a
    // sequence number outranks the muzzle's position.
    v.origin = {1000, 2000, 0};  // sideways on screen
    v.previous = {40000, -8000, 0};
    v.current = {80000, -2000, 0};
    v.age = age;
    return v;
  }
};

TEST(WeaponVisualsGuns, MuzzleFlashMarksOnlyForTheLocalRoundsAgedZeroToFive) {
  MarkScene scene;
  // The loop runs one past the limit: ages 0 to 5 give a mark and 6 is the first that does not.
  for (std::uint32_t age = 0; age <= 6; ++age) {
    EXPECT_EQ(muzzle_flash_mark_for(scene.in, scene.round(age, 3)).has_value(), age <= 5) << age;
  }
  // Each refusal below changes one thing in a round that would otherwise get a mark: its owner,
  // its flight state, or the overlay preset. The preset case uses a second scene because the first
  // is needed unchanged afterwards.
  auto other = scene.round(0, 3);
  other.owner_aircraft_id = "you";
  EXPECT_FALSE(muzzle_flash_mark_for(scene.in, other));
  auto stopped = scene.round(0, 3);
  stopped.flight_state = state::ShotFlightState::HitGround;
  EXPECT_FALSE(muzzle_flash_mark_for(scene.in, stopped));
  MarkScene hidden;
  hidden.in.overlay.preset = kNoForwardOverlay;
  EXPECT_FALSE(muzzle_flash_mark_for(hidden.in, hidden.round(0, 3)));

  const auto right = muzzle_flash_mark_for(scene.in, scene.round(2, 3));
  ASSERT_TRUE(right);
  // Positions are given on the 640 x 480 reference and scaled to 1024 x 768; adding half the
  // divisor rounds to nearest. Here (392 * 1024 + 320) / 640 is 627. The left gun's 248 mirrors
  // 392 about the middle, 320 - 72 against 320 + 72.
  EXPECT_EQ(right->x, (392 * 1024 + 320) / 640);
  EXPECT_EQ(right->y, (279 * 768 + 240) / 480);
  EXPECT_EQ(right->right_side, 1);
  // The hash of a round with an id is the id itself, so sequence 3 seeds the finaliser with 3.
  EXPECT_EQ(right->seed, splitmix64_finish(3));
  EXPECT_EQ(right->size, (1024 * 14 + 320) / 640);  // (-3) mod 4 = 1
  EXPECT_EQ(right->age, 2u);
  EXPECT_EQ(right->preset, 1);
  // Only some sideways drift is asked for. Seen from x = -10000, the round goes from 8000 aside at
  // depth 50000 to 2000 aside at depth 90000, so its screen position does change.
  EXPECT_NE(right->dx, 0);
  const auto left = muzzle_flash_mark_for(scene.in, scene.round(2, 4));
  ASSERT_TRUE(left);
  EXPECT_EQ(left->right_side, 0);
  EXPECT_EQ(left->x, (248 * 1024 + 320) / 640);
}

TEST(WeaponVisualsGuns, SideFromTheMuzzleGeometryWithoutASequence) {
  MarkScene scene;
  auto v = scene.round(1, std::nullopt);
  // With no sequence number the muzzle's side of the aircraft decides. The second half flips only
  // the sign of y, so nothing else can account for the change of side.
  v.origin = {1600, -500, 303};  // right of the nose (right is -y)
  const auto right = muzzle_flash_mark_for(scene.in, v);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->right_side, 1);
  v.origin = {1600, 500, 303};
  const auto left = muzzle_flash_mark_for(scene.in, v);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->right_side, 0);
}

TEST(WeaponVisualsOwners, OwnRoundsAndNearbyOthersOnly) {
  state::ClientState s = testing::scene_state();
  testing::add_flown_aircraft(s, {"me", 0, 0, 0});
  testing::add_flown_aircraft(s, {"near", 500000, 0, 0});
  testing::add_flown_aircraft(s, {"far", 1000000, 0, 0});
  testing::make_local(s, "me");
  const Vec3 eye{0, 0, 0};
  struct Case {
    std::optional<std::string> owner;
    bool drawn;
  };
  // A round without an owner is drawn, but one whose owner is not in the scene is not. Other
  // aircraft count as near at 500000 from the eye and as too far at 1000000; the cases do not pin
  // the limit between them.
  const Case cases[] = {{std::nullopt, true}, {"me", true}, {"near", true}, {"far", false}, {"ghost", false}};
  for (const Case& c : cases) {
    state::LocalShotVisual v;
    v.owner_aircraft_id = c.owner;
    EXPECT_EQ(weapon_visual_owner_drawn(testing::kept_scene(s), v, eye), c.drawn) << c.owner.value_or("<none>");
  }
}

}  // namespace
}  // namespace tavu::view3d
