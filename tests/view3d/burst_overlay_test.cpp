// Projectile bursts: the point sets of a mark and the calls that draw them.

#include <gtest/gtest.h>

#include <algorithm>

#include "client/view3d/overlays/burst_overlay.h"
#include "client/view3d/raster/raster_math.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"

namespace tavu::view3d {
namespace {

using ui2d::CanvasCallKind;

MuzzleFlashMark mark(std::uint32_t age, std::int32_t size, std::int32_t dx = 3, std::int32_t dy = 1,
                     std::uint64_t seed = 0x1234abcdull) {
  MuzzleFlashMark m;
  m.x = 100;
  m.y = 80;
  m.dx = dx;
  m.dy = dy;
  m.seed = seed;
  m.size = size;
  m.age = age;
  m.preset = 0;
  return m;
}

TEST(BurstOverlayMix, MatchesPublishedSplitMix64Outputs) {
  // The generator seeded with 0 steps by the golden gamma before each mix.
  constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;
  EXPECT_EQ(splitmix64_mix(kGamma), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(splitmix64_mix(2 * kGamma), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(splitmix64_mix(3 * kGamma), 0x06C45D188009454Full);
}

TEST(BurstOverlayReach, SixtyFourBitsAndCapped) {
  EXPECT_EQ(burst_reach(10, 100), 10);
  EXPECT_EQ(burst_reach(10, 60), 6);
  EXPECT_EQ(burst_reach(1, 24), 0);
  EXPECT_EQ(burst_reach(2147483647, 100), 4096);
  EXPECT_EQ(burst_reach(-2147483647 - 1, 100), -2147483647);  // truncated toward zero
}

TEST(BurstOverlayPoints, HigherAlphaWinsASharedPoint) {
  PixelMap points;
  merge_burst_point(points, {1, 1}, 0x64000001u);
  merge_burst_point(points, {1, 1}, 0xC8000002u);
  EXPECT_EQ(points.at({1, 1}), 0xC8000002u);
  merge_burst_point(points, {1, 1}, 0x96000003u);
  EXPECT_EQ(points.at({1, 1}), 0xC8000002u);
  merge_burst_point(points, {1, 1}, 0xC8000004u);  // equal alpha keeps the first
  EXPECT_EQ(points.at({1, 1}), 0xC8000002u);
}

TEST(BurstOverlayPoints, NoDirectionShootsAlongPlusX) {
  for (std::uint32_t age : {0u, 3u, 4u}) {
    const BurstPoints still = build_burst_points(mark(age, 20, 0, 0));
    const BurstPoints east = build_burst_points(mark(age, 20, 9, 0));
    EXPECT_EQ(still.burst, east.burst) << age;
    EXPECT_NE(build_burst_points(mark(age, 20, 0, 9)).burst, east.burst) << age;
  }
}

TEST(BurstOverlayPoints, ClassesBySpokesOutlineAndAlpha) {
  struct Case {
    std::uint32_t age;
    bool outline;
    bool backward;  // the 170 and -138 degree spokes reach behind the core
    std::uint32_t core_alpha;
  };
  for (const Case& c : {Case{0, true, true, 255}, Case{1, true, true, 255}, Case{2, true, false, 153},
                        Case{3, true, false, 153}, Case{4, false, false, 71}, Case{5, false, false, 71}}) {
    const MuzzleFlashMark m = mark(c.age, 24, 1, 0);
    const BurstPoints points = build_burst_points(m);
    EXPECT_EQ(!points.outline.empty(), c.outline) << c.age;
    const bool behind =
        std::any_of(points.burst.begin(), points.burst.end(), [&](const PixelValue& p) { return p.point.x < m.x - 2; });
    EXPECT_EQ(behind, c.backward) << c.age;
    std::uint32_t max_alpha = 0;
    for (const PixelValue& p : points.burst) max_alpha = std::max(max_alpha, p.value >> 24);
    EXPECT_EQ(max_alpha, c.core_alpha) << c.age;
    // The core square takes the core colour whatever the spokes left there.
    for (const PixelValue& p : points.burst) {
      if (std::abs(p.point.x - m.x) <= 1 && std::abs(p.point.y - m.y) <= 1) {
        EXPECT_EQ(p.value, 0x00E4F7FFu | c.core_alpha << 24);
      }
    }
  }
  EXPECT_TRUE(build_burst_points(mark(6, 24)).burst.empty());
}

TEST(BurstOverlayPoints, SizeOneFaintBurstIsCoreAndOneStep) {
  const MuzzleFlashMark m = mark(4, 1, 1, 0);
  const BurstPoints points = build_burst_points(m);
  for (const PixelValue& p : points.burst) {
    EXPECT_LE(std::abs(p.point.x - m.x), 2);
    EXPECT_LE(std::abs(p.point.y - m.y), 2);
  }
  EXPECT_GE(points.burst.size(), 9u);
}

TEST(BurstOverlayPoints, FixedSeedGivesAFixedSortedList) {
  const BurstPoints a = build_burst_points(mark(0, 12));
  const BurstPoints b = build_burst_points(mark(0, 12));
  EXPECT_EQ(a.burst, b.burst);
  EXPECT_EQ(a.outline, b.outline);
  const auto by_row = [](const PixelValue& x, const PixelValue& y) { return pixel_before(x.point, y.point); };
  EXPECT_TRUE(std::is_sorted(a.burst.begin(), a.burst.end(), by_row));
  EXPECT_TRUE(std::is_sorted(a.outline.begin(), a.outline.end(), pixel_before));
  EXPECT_TRUE(std::adjacent_find(a.burst.begin(), a.burst.end(), [](const PixelValue& x, const PixelValue& y) {
                return x.point == y.point;
              }) == a.burst.end());
  // The outline never covers a burst point.
  for (const PixelPoint& o : a.outline) {
    EXPECT_FALSE(std::binary_search(a.burst.begin(), a.burst.end(), PixelValue{o, 0}, by_row));
  }
  EXPECT_NE(build_burst_points(mark(0, 12, 3, 1, 99)).burst, a.burst);
}

TEST(BurstOverlayPoints, GridAndSortedPathsAgree) {
  struct Case {
    std::uint32_t age;
    std::int32_t size, x, y;
    std::uint8_t preset;
  };
  for (const Case& c : {Case{0, 1, 100, 80, 0}, Case{1, 12, 100, 80, 1}, Case{2, 40, -7, 3, 3}, Case{3, 90, 5, 5, 2},
                        Case{0, 700, 0, 0, 0}, Case{4, 30, 1073741823, -1073741824, 3}, Case{1, 20, 1073741800, 0, 0},
                        Case{5, -40, 0, 0, 0}}) {
    MuzzleFlashMark m = mark(c.age, c.size, 4, -3, 0xfeedull + static_cast<std::uint64_t>(c.size));
    m.x = c.x;
    m.y = c.y;
    m.preset = c.preset;
    const BurstPoints grid = build_burst_points(m);
    const BurstPoints sorted = build_burst_points_sorted(m);
    EXPECT_EQ(grid.burst, sorted.burst) << c.size;
    EXPECT_EQ(grid.outline, sorted.outline) << c.size;
    EXPECT_FALSE(grid.burst.empty());
  }
}

TEST(BurstOverlayOutline, OnlyOverBrightLayerPixelsInsideTheLayer) {
  PixelLayer layer;
  layer.width = 4;
  layer.height = 2;
  // Row 0 bright (luma 255 x 256), row 1 just below the threshold.
  layer.pixels = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF6B6B6Bu, 0, 0xFF000000u, 0xFF6C6C6Cu};
  const ViewportRect view{10, 20, 4, 2};
  struct Case {
    PixelPoint p;
    bool visible;
  };
  for (const Case& c :
       {Case{{10, 20}, true}, Case{{13, 20}, true}, Case{{9, 20}, false}, Case{{10, 19}, false}, Case{{14, 20}, false},
        Case{{10, 22}, false}, Case{{10, 21}, false}, Case{{13, 21}, true}, Case{{11, 21}, false}}) {
    EXPECT_EQ(outline_point_visible(layer, view, c.p), c.visible) << c.p.x << "," << c.p.y;
  }
  PixelLayer empty;
  EXPECT_FALSE(outline_point_visible(empty, {0, 0, 0, 0}, {0, 0}));
}

TEST(BurstOverlayDraw, CallSequenceOverDarkAndBrightHalves) {
  PixelLayer layer;
  layer.width = 200;
  layer.height = 160;
  layer.pixels.assign(layer.width * layer.height, 0xFF101020u);
  for (std::size_t y = 0; y < 80; ++y) std::fill_n(layer.pixels.begin() + y * 200, 200, 0xFFF0F0F0u);
  const ViewportRect view{0, 0, 200, 160};
  const MuzzleFlashMark m = mark(1, 16);
  const BurstPoints points = build_burst_points(m);

  ui2d::RecordingCanvas canvas(SDL_BLENDMODE_BLEND);
  const std::vector<MuzzleFlashMark> marks{m};
  ASSERT_TRUE(draw_projectile_bursts(canvas, marks, view, layer));
  const auto& calls = canvas.calls();
  ASSERT_EQ(calls.front().kind, CanvasCallKind::GetBlendMode);
  EXPECT_EQ(calls.back().kind, CanvasCallKind::SetBlendMode);
  EXPECT_EQ(canvas.current_blend_mode(), SDL_BLENDMODE_BLEND);

  // Every burst point is drawn once in its own colour, under additive
  // blending; the outline only over the bright half, in its colour.
  std::vector<PixelValue> outline_drawn;
  std::vector<PixelValue> burst_drawn;
  for (const auto& call : calls) {
    ASSERT_NE(call.kind, CanvasCallKind::Point);
    if (call.kind != CanvasCallKind::Points) continue;
    EXPECT_FALSE(call.points.empty());
    const std::uint32_t word = static_cast<std::uint32_t>(call.color.r) | std::uint32_t{call.color.g} << 8 |
                               std::uint32_t{call.color.b} << 16 | std::uint32_t{call.color.a} << 24;
    for (const SDL_Point& p : call.points) {
      if (call.blend == SDL_BLENDMODE_BLEND) {
        EXPECT_EQ(call.color, (ui2d::CanvasColor{36, 26, 20, 12}));
        EXPECT_LT(p.y, 80);  // only over the bright half
        outline_drawn.push_back({{p.x, p.y}, word});
      } else {
        EXPECT_EQ(call.blend, SDL_BLENDMODE_ADD);
        burst_drawn.push_back({{p.x, p.y}, word});
      }
    }
  }
  const auto by_row = [](const PixelValue& a, const PixelValue& b) { return pixel_before(a.point, b.point); };
  std::sort(burst_drawn.begin(), burst_drawn.end(), by_row);
  EXPECT_EQ(burst_drawn, points.burst);
  std::vector<PixelValue> bright;
  for (const PixelPoint& p : points.outline) {
    if (p.y < 80) bright.push_back({p, 0x0C141A24u});
  }
  EXPECT_EQ(outline_drawn, bright);  // in the list's order
  EXPECT_GT(outline_drawn.size(), 0u);
  EXPECT_LT(outline_drawn.size(), points.outline.size());
}

// The outline shows over exactly the bright layer pixels its points land
// on, for marks well inside the layer, across each of its edges, past it,
// under a viewport not at the origin and over a layer shorter than its size.
TEST(BurstOverlayDraw, OutlineReadsTheLayerUnderEachPoint) {
  PixelLayer full;
  full.width = 120;
  full.height = 90;
  for (std::size_t i = 0; i < full.width * full.height; ++i) {
    // Bright and dark in a pattern no row or column repeats in step.
    full.pixels.push_back((i * 7 + i / 13) % 3 == 0 ? 0xFFF0F0F0u : 0xFF101020u);
  }
  PixelLayer short_layer = full;
  short_layer.pixels.resize(full.width * 60);
  const ViewportRect view{10, 5, 120, 90};
  const struct {
    std::int32_t x, y;
  } places[] = {{70, 50}, {12, 40}, {128, 60}, {70, 6}, {70, 93}, {10, 5}, {129, 94}, {300, 300}, {-40, 50}};
  for (const PixelLayer* layer : {&full, &short_layer}) {
    for (const auto& at : places) {
      MuzzleFlashMark m = mark(1, 16);
      m.x = at.x;
      m.y = at.y;
      std::vector<SDL_Point> expected;
      for (const PixelPoint& p : build_burst_points(m).outline) {
        if (outline_point_visible(*layer, view, p)) expected.push_back({p.x, p.y});
      }
      ui2d::RecordingCanvas canvas(SDL_BLENDMODE_BLEND);
      ASSERT_TRUE(draw_projectile_bursts(canvas, std::span(&m, 1), view, *layer));
      std::vector<SDL_Point> drawn;
      for (const auto& call : canvas.calls()) {
        if (call.kind == CanvasCallKind::Points && call.blend == SDL_BLENDMODE_BLEND) {
          drawn.insert(drawn.end(), call.points.begin(), call.points.end());
        }
      }
      ASSERT_EQ(drawn.size(), expected.size()) << at.x << "," << at.y << " " << layer->pixels.size();
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_TRUE(drawn[i].x == expected[i].x && drawn[i].y == expected[i].y) << at.x << "," << at.y << " " << i;
      }
    }
  }
}

// Marks drawn in one call give the pixels of each mark drawn alone, one
// after another: overlapping marks of every age (the later one blends over
// the earlier), marks far apart (drawn together, in shared batches) and
// outlines over a layer bright in its top half.
TEST(BurstOverlayDraw, AllAtOnceMatchesOneMarkAfterAnother) {
  PixelLayer layer;
  layer.width = 160;
  layer.height = 120;
  layer.pixels.assign(layer.width * layer.height, 0xFF101020u);
  for (std::size_t y = 0; y < 60; ++y) std::fill_n(layer.pixels.begin() + y * 160, 160, 0xFFF0F0F0u);
  const ViewportRect view{0, 0, 160, 120};
  std::vector<MuzzleFlashMark> marks;
  for (std::uint32_t i = 0; i < 24; ++i) {
    MuzzleFlashMark m = mark(i % 7, 6 + static_cast<std::int32_t>(i % 4) * 5, 3, -1, 0x9E3779B97F4A7C15ull * (i + 1));
    // Three clusters of overlapping marks, the rest spread apart.
    m.x = i < 12 ? 40 + static_cast<std::int32_t>(i % 3) * 4 + static_cast<std::int32_t>(i / 3 % 2) * 60
                 : static_cast<std::int32_t>((i * 37) % 160);
    m.y = i < 12 ? 30 + static_cast<std::int32_t>(i / 6) * 50 : static_cast<std::int32_t>((i * 53) % 120);
    m.preset = static_cast<std::uint8_t>(i % 4);
    marks.push_back(m);
  }
  testing_canvas::SoftwareCanvas together(160, 120);
  testing_canvas::SoftwareCanvas apart(160, 120);
  together.clear_black();
  apart.clear_black();
  ASSERT_TRUE(draw_projectile_bursts(together.canvas(), marks, view, layer));
  for (const MuzzleFlashMark& m : marks) {
    ASSERT_TRUE(draw_projectile_bursts(apart.canvas(), std::span(&m, 1), view, layer));
  }
  EXPECT_TRUE(together.pixels() == apart.pixels());

  // Far-apart marks share their batches.
  ui2d::RecordingCanvas one_call;
  ASSERT_TRUE(draw_projectile_bursts(one_call, std::span(marks).subspan(12), view, layer));
  std::size_t separately = 0;
  for (const MuzzleFlashMark& m : std::span(marks).subspan(12)) {
    ui2d::RecordingCanvas alone;
    ASSERT_TRUE(draw_projectile_bursts(alone, std::span(&m, 1), view, layer));
    separately += alone.count(CanvasCallKind::Points);
  }
  EXPECT_LT(one_call.count(CanvasCallKind::Points), separately);
}

// The burst points one draw lays down under additive blending, by row.
std::vector<PixelValue> drawn_burst(const ui2d::RecordingCanvas& canvas) {
  std::vector<PixelValue> out;
  for (const auto& call : canvas.calls()) {
    if (call.kind != CanvasCallKind::Points || call.blend != SDL_BLENDMODE_ADD) continue;
    const std::uint32_t word = static_cast<std::uint32_t>(call.color.r) | std::uint32_t{call.color.g} << 8 |
                               std::uint32_t{call.color.b} << 16 | std::uint32_t{call.color.a} << 24;
    for (const SDL_Point& p : call.points) out.push_back({{p.x, p.y}, word});
  }
  std::sort(out.begin(), out.end(),
            [](const PixelValue& a, const PixelValue& b) { return pixel_before(a.point, b.point); });
  return out;
}

// Frame after frame the same marks come back, moved or changed in one of
// the things that shape them: each frame draws each mark's own points,
// wherever it is (also at the ends of the coordinate range) and whatever was
// drawn before; a frame drawn twice makes the same calls twice.
TEST(BurstOverlayDraw, MarksSeenBeforeDrawTheirOwnPoints) {
  PixelLayer layer;
  const ViewportRect view{0, 0, 200, 160};
  const MuzzleFlashMark base = mark(0, 14, 3, -1, 77);
  std::vector<MuzzleFlashMark> frames;
  frames.push_back(base);
  const auto changed = [&](auto&& edit) {
    MuzzleFlashMark m = base;
    edit(m);
    frames.push_back(m);
  };
  changed([](MuzzleFlashMark& m) { m.x += 37; });
  changed([](MuzzleFlashMark& m) { m.y -= 61; });
  changed([](MuzzleFlashMark& m) { m.age = 1; });  // same class
  changed([](MuzzleFlashMark& m) { m.age = 2; });
  changed([](MuzzleFlashMark& m) { m.age = 4; });
  changed([](MuzzleFlashMark& m) { m.seed = 78; });
  changed([](MuzzleFlashMark& m) { m.seed = 77ull | 1ull << 40; });
  changed([](MuzzleFlashMark& m) { m.size = 15; });
  changed([](MuzzleFlashMark& m) { m.dx = 4; });
  changed([](MuzzleFlashMark& m) { m.dy = 1; });
  changed([](MuzzleFlashMark& m) { m.dx = -1, m.dy = 3; });  // the same key words, swapped
  changed([](MuzzleFlashMark& m) { m.preset = 3; });
  changed([](MuzzleFlashMark& m) { m.preset = 9; });  // reads preset 0's core
  changed([](MuzzleFlashMark& m) { m.x = kScreenMax - 3; });
  changed([](MuzzleFlashMark& m) { m.y = kScreenMin + 2; });
  changed([](MuzzleFlashMark& m) { m.size = 200; });              // too large to keep
  changed([](MuzzleFlashMark& m) { m.age = 4, m.size = 2200; });  // beyond the grid
  changed([](MuzzleFlashMark& m) { m.age = 1; });
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      ui2d::RecordingCanvas canvas;
      ASSERT_TRUE(draw_projectile_bursts(canvas, std::span(&frames[i], 1), view, layer));
      EXPECT_EQ(drawn_burst(canvas), build_burst_points(frames[i]).burst) << "frame " << i << " pass " << pass;
    }
  }
  // More shapes than are kept: the oldest make way and come back right.
  for (std::uint64_t seed = 0; seed < 300; ++seed) {
    MuzzleFlashMark m = mark(0, 14, 3, -1, seed);
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_projectile_bursts(canvas, std::span(&m, 1), view, layer));
    if (seed % 50 == 0) { EXPECT_EQ(drawn_burst(canvas), build_burst_points(m).burst) << seed; }
  }
  for (std::uint64_t seed : {0, 1, 299}) {
    MuzzleFlashMark m = mark(0, 14, 3, -1, seed);
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_projectile_bursts(canvas, std::span(&m, 1), view, layer));
    EXPECT_EQ(drawn_burst(canvas), build_burst_points(m).burst) << seed;
  }

  std::vector<MuzzleFlashMark> marks;
  for (std::uint32_t i = 0; i < 30; ++i) {
    MuzzleFlashMark m = mark(i % 6, 8 + static_cast<std::int32_t>(i % 3) * 4, 2, 1, 1000 + i);
    m.x = static_cast<std::int32_t>(i * 29 % 200);
    m.y = static_cast<std::int32_t>(i * 43 % 160);
    marks.push_back(m);
  }
  ui2d::RecordingCanvas first;
  ui2d::RecordingCanvas again;
  ASSERT_TRUE(draw_projectile_bursts(first, marks, view, layer));
  ASSERT_TRUE(draw_projectile_bursts(again, marks, view, layer));
  ASSERT_EQ(first.calls().size(), again.calls().size());
  for (std::size_t i = 0; i < first.calls().size(); ++i) {
    const auto& a = first.calls()[i];
    const auto& b = again.calls()[i];
    EXPECT_TRUE(a.kind == b.kind && a.color == b.color && a.blend == b.blend && a.points.size() == b.points.size() &&
                std::equal(a.points.begin(), a.points.end(), b.points.begin(),
                           [](const SDL_Point& p, const SDL_Point& q) { return p.x == q.x && p.y == q.y; }))
        << i;
  }
}

TEST(BurstOverlayDraw, EmptyListDrawsNothingAndAFailedPointEndsTheOverlay) {
  ui2d::RecordingCanvas idle;
  PixelLayer layer;
  ASSERT_TRUE(draw_projectile_bursts(idle, {}, {0, 0, 10, 10}, layer));
  EXPECT_EQ(idle.call_count(), 0u);

  const std::vector<MuzzleFlashMark> marks{mark(4, 10), mark(4, 10)};
  // No outline for the faint class: get blend, set blend (add), then a colour
  // and its batch of points for each colour of the first burst, and so on.
  ui2d::RecordingCanvas whole;
  ASSERT_TRUE(draw_projectile_bursts(whole, marks, {0, 0, 10, 10}, layer));
  ASSERT_EQ(whole.calls()[1].kind, CanvasCallKind::SetBlendMode);
  std::vector<std::size_t> batches;
  for (std::size_t i = 0; i < whole.calls().size(); ++i) {
    if (whole.calls()[i].kind == CanvasCallKind::Points) batches.push_back(i);
  }
  ASSERT_GE(batches.size(), 2u);
  for (const std::size_t at : {batches.front(), batches.back()}) {
    ui2d::RecordingCanvas canvas;
    canvas.fail_at(at, "Renderer lost");
    const auto r = draw_projectile_bursts(canvas, marks, {0, 0, 10, 10}, layer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Renderer lost");
    EXPECT_EQ(canvas.calls().back().kind, CanvasCallKind::SetDrawColor);
    EXPECT_EQ(canvas.call_count(), at + 1);
    EXPECT_EQ(canvas.current_blend_mode(), SDL_BLENDMODE_ADD);  // not restored on failure
  }
}

}  // namespace
}  // namespace tavu::view3d
