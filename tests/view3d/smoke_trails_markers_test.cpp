// Smoke splats (near limit, minimum sizes, colours, depth order), trails,
// the ring marker's axes and the ground reference grid.

#include <gtest/gtest.h>

#include "client/view3d/objects/smoke_trails_markers.h"
#include "client/view3d/tuning/view_switches.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/object_scenes.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

// Checks smoke splats, trail segments, the ring marker and the ground grid, mostly by calling
// their builders and comparing the returned lists with exact positions, sizes, order and packed
// colours. Smoke puffs go through a view that projects them to pixels, while trails, marker and
// grid stay in world coordinates, so their tests need no view. The last test goes through the
// drawing calls instead and counts what reaches the frame. Expected values depend on list order,
// so reordering a builder's output breaks these tests even if the picture looks the same.
state::SmokePuff puff(std::int32_t x, std::int32_t y, std::uint16_t size, std::uint8_t shade) {
  state::SmokePuff p;
  p.position = {x, y, 0};
  p.size = size;
  p.shade = shade;
  return p;
}

TEST(SmokeTrailsSmoke, NearLimitPositionAndSize) {
  const ViewProjection view = testing::axis_view();
  // The near limit is inclusive: depth 999 is dropped and 1000 kept. The expected pixels imply a
  // scale of 100 / depth, so size 500 at 1000 gives 50 and size 3000 at 10000 gives 30. For y =
  // -100 at 1000 the offset is 10 pixels to the right of centre 320, hence x = 330.
  const state::SmokePuff puffs[] = {puff(999, 0, 500, 20), puff(1000, -100, 500, 20), puff(10000, 0, 3000, 20)};
  const auto splats = build_smoke_splats(puffs, nullptr, view, 0);
  ASSERT_EQ(splats.size(), 2u);
  // Far first.
  EXPECT_EQ(splats[0].depth, 10000.0f);
  EXPECT_EQ(splats[0].width, 30);
  EXPECT_EQ(splats[1].depth, 1000.0f);
  EXPECT_EQ(splats[1].x, 330);
  EXPECT_EQ(splats[1].y, 240);
  EXPECT_EQ(splats[1].width, 50);
  EXPECT_EQ(splats[1].height, 50);
}

TEST(SmokeTrailsSmoke, MinimumSizePerPreset) {
  const ViewProjection view = testing::axis_view();
  // One unit at depth 1000000 projects to far less than a pixel, so the preset's minimum alone
  // decides the size.
  const state::SmokePuff tiny[] = {puff(1000000, 0, 1, 20)};
  // Presets 4 and 255 lie past the ones with their own minimum and get the same 1 pixel as preset
  // 0.
  const std::pair<std::uint8_t, std::int32_t> cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 1}, {255, 1}};
  for (const auto& [preset, size] : cases) {
    const auto splats = build_smoke_splats(tiny, nullptr, view, preset);
    ASSERT_EQ(splats.size(), 1u);
    // A bare uint8_t would be streamed as a character, so the cast makes the failure message show
    // a number.
    EXPECT_EQ(splats[0].width, size) << int{preset};
    EXPECT_EQ(splats[0].height, size) << int{preset};
  }
}

TEST(SmokeTrailsSmoke, PaletteAndGreyColours) {
  const auto small_palette = testing::small_world(2, 2, 1000, 0, {}, 0, 32);
  const auto full_palette = testing::small_world(2, 2, 1000, 0, {}, 0, 256);
  struct Case {
    const assets::CanonicalWorld* world;
    std::uint8_t index;
    std::uint32_t expected;
  };
  // Colours are packed with alpha in the top byte, then blue, green and red in the lowest.
  const auto grey = [](std::uint32_t g) { return 0xFF000000u | g << 16 | g << 8 | g; };
  const auto entry = [](const assets::CanonicalWorld& w, std::size_t i) {
    const auto& e = w.palette[i];
    return 0xFF000000u | std::uint32_t{e.blue} << 16 | std::uint32_t{e.green} << 8 | e.red;
  };
  // A palette entry wins whenever the index exists in it. Index 40 is past the 32-entry palette
  // and falls back to grey 128. With no world, 16 to 31 form a grey ramp from 0 to 231, and the
  // neighbours 15 and 32 also give 128.
  const Case cases[] = {
      {&small_palette, 40, grey(128)},
      {nullptr, 20, grey(60)},
      {nullptr, 16, grey(0)},
      {nullptr, 31, grey(231)},
      {nullptr, 15, grey(128)},
      {nullptr, 32, grey(128)},
      {&small_palette, 20, entry(small_palette, 20)},
      {&full_palette, 200, entry(full_palette, 200)},
  };
  for (const Case& c : cases) EXPECT_EQ(smoke_colour(c.world, c.index), c.expected) << int{c.index};
}

TEST(SmokeTrailsSmoke, EqualDepthsKeepTheirOrder) {
  const state::SmokePuff puffs[] = {puff(5000, 0, 10, 16), puff(5000, 100, 10, 17), puff(9000, 0, 10, 18),
                                    puff(5000, -100, 10, 19)};
  const auto splats = build_smoke_splats(puffs, nullptr, testing::axis_view(), 0);
  ASSERT_EQ(splats.size(), 4u);
  // Shades serve as tags here, since a splat carries a colour but not its puff. The farthest puff
  // (18) comes first, then the three at depth 5000 in input order, which an unstable sort would
  // not guarantee.
  const std::uint32_t order[] = {smoke_colour(nullptr, 18), smoke_colour(nullptr, 16), smoke_colour(nullptr, 17),
                                 smoke_colour(nullptr, 19)};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(splats[i].colour, order[i]) << i;
}

TEST(SmokeTrailsSmoke, SwitchWords) {
  // Surrounding spaces are ignored, and a word outside the recognised off words, such as "False",
  // leaves smoke on.
  const std::pair<const char*, bool> cases[] = {{"0", false},  {" off ", false}, {"OFF", false}, {"False", true},
                                                {"no", false}, {"1", true},      {"", true}};
  for (const auto& [value, on] : cases) {
    EXPECT_EQ(smoke_render_enabled(testing_env::lookup_of({{"TAVU_SMOKE_RENDER", value}})), on) << value;
  }
  // With the variable unset, smoke is drawn.
  EXPECT_TRUE(smoke_render_enabled(testing_env::lookup_of({})));
}

TEST(SmokeTrailsTrails, ConsecutivePointsWithAlpha110) {
  const std::vector<protocol::FixedVec3> one = {{1, 2, 3}};
  const std::vector<protocol::FixedVec3> five = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  // N points give N - 1 segments, so the single point and the empty trail add nothing and the five
  // points give four. The entry's own alpha 0x20 is replaced by 0x6E (110), while its other three
  // bytes are kept.
  const TrailEntry entries[] = {{one, 0xFF0000FFu}, {{}, 0xFF00FF00u}, {five, 0x20123456u}};
  const auto segments = build_trail_segments(entries);
  ASSERT_EQ(segments.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(segments[k].colour, 0x6E123456u);
    EXPECT_EQ(segments[k].from, (Vec3{static_cast<float>(k), 0, 0}));
    EXPECT_EQ(segments[k].to, (Vec3{static_cast<float>(k + 1), 0, 0}));
  }
}

TEST(SmokeTrailsMarker, AxesOfALevelAircraft) {
  // Heading along +x, level: green forward, red right (-y), blue up.
  const auto segments = build_ring_marker(testing::make_aircraft({"a", 1000, 2000, 3000}));
  // 3 axes, 3 rings of 16 segments and 1 stem make 52, in that order.
  ASSERT_EQ(segments.size(), 52u);
  // The marker's centre sits 500 above the aircraft's position; the stem, segment 51, joins the
  // two.
  const Vec3 p0{1000, 2000, 3500};
  EXPECT_EQ(segments[0].from, p0);
  EXPECT_EQ(segments[0].to, (Vec3{4000, 2000, 3500}));
  EXPECT_EQ(segments[0].colour, 0xFF84F066u);
  EXPECT_EQ(segments[1].to, (Vec3{1000, -1000, 3500}));
  EXPECT_EQ(segments[1].colour, 0xFF8080FFu);
  EXPECT_EQ(segments[2].to, (Vec3{1000, 2000, 6500}));
  EXPECT_EQ(segments[2].colour, 0xFFFFB480u);
  EXPECT_EQ(segments[51].from, (Vec3{1000, 2000, 3000}));
  EXPECT_EQ(segments[51].to, p0);
  EXPECT_EQ(segments[51].colour, 0xAA78F6FFu);
  // Each ring closes on itself with a 700 mm radius.
  for (std::size_t ring = 0; ring < 3; ++ring) {
    // Rings start after the three axes, at indices 3, 19 and 35.
    const auto& first = segments[3 + 16 * ring];
    const auto& last = segments[3 + 16 * ring + 15];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(first.from[i], last.to[i], 0.01f);
    const float dx = first.from[0] - p0[0], dy = first.from[1] - p0[1], dz = first.from[2] - p0[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 700.0f, 0.01f);
  }
}

TEST(SmokeTrailsGrid, SegmentsAndColours) {
  const auto segments = build_ground_grid_segments();
  ASSERT_EQ(segments.size(), kGroundGridSegmentCount);
  std::size_t bright_lines = 0;
  for (std::size_t line = 0; line < 37; ++line) {
    // Each step of 144 covers one coordinate c: 72 segments along y at x = c, then 72 along x at y
    // = c.
    const auto& s = segments[line * 144];
    // These values are whole numbers below 2^24, so float holds them exactly and the equality
    // checks are sound.
    const float c = -4500000.0f + 250000.0f * static_cast<float>(line);
    EXPECT_EQ(s.from, (Vec3{c, -4500000, 0}));
    EXPECT_EQ(segments[line * 144 + 71].to, (Vec3{c, 4500000, 0}));
    EXPECT_EQ(segments[line * 144 + 72].from, (Vec3{-4500000, c, 0}));
    if (s.colour == 0xAA547A64u) {
      ++bright_lines;
      EXPECT_EQ(static_cast<std::int64_t>(c) % 1000000, 0);
    } else {
      EXPECT_EQ(s.colour, 0x783A5642u);
    }
  }
  // Multiples of 1000000 from -4000000 to 4000000 number nine. With the remainder check above,
  // this count proves that each of them is bright, not just that bright lines fall on multiples.
  EXPECT_EQ(bright_lines, 9u);
}

TEST(SmokeTrailsDraw, NothingToDrawSucceedsWithoutDrawing) {
  testing::FrameLayerScope frame(64, 48);
  const state::ClientState state = testing::scene_state();
  const scene::ViewScene& s = testing::kept_scene(state);
  const ViewProjection view = testing::axis_view({0, 0, 0}, 32, 64, 48);
  // True means that nothing failed, not that something was drawn; the zero count below tells the
  // two apart.
  EXPECT_TRUE(draw_smoke_particles(s.smoke_puffs, nullptr, view, 0, frame.target()));
  EXPECT_TRUE(trail_segments_from_points({}, view, frame.target()));
  EXPECT_TRUE(draw_ring_marker(s, view, frame.target()));
  EXPECT_EQ(frame.drawn(), 0u);
}

}  // namespace
}  // namespace tavu::view3d
